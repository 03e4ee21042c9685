/*
 * Reads a zip archive stored as a program resource with a numeric type and returns the bytes of
 * the first entry whose name matches exactly.
 */
#include "resource_helper/extractor.h"

#include <stdexcept>

#include "resource_helper/resource.h"
#include "zip_archive/archive.h"

namespace ResourceHelper::Extractor {

std::vector<std::uint8_t> Extract(int type_id, const std::wstring& name, const std::string& entry_name, void*) {
  // The int id is narrowed to a 16-bit numeric type, so only 0..65535 keeps its value.
  auto bytes = ReadResource(name, static_cast<std::uint16_t>(type_id));
  auto archive = zip_archive::Archive::OpenBuffer(bytes.data(), bytes.size());
  if (!archive) throw std::runtime_error("failed to create zip archive from buffer");
  for (const auto& entry : archive->GetEntries()) {
    if (entry.name == entry_name) return archive->ReadEntry(entry);
  }
  throw std::runtime_error("no item in archive");
}

}  // namespace ResourceHelper::Extractor
