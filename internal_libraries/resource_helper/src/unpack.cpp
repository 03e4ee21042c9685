#include "unpack.h"

#include <fmt/format.h>

#include <boost/thread/exceptions.hpp>
#include <fstream>
#include <stdexcept>

#include "zip_archive/archive.h"

namespace ArchiveHelper {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunkSize = 0x80000;

// The archive may come from the network and is unpacked with the installer's rights: a name
// must stay inside the destination.
fs::path TargetOf(const fs::path& destination, const std::string& name) {
  fs::path relative(name);
  bool valid = !relative.has_root_name() && !relative.has_root_directory();
  for (const auto& element : relative) valid = valid && element != "..";
  auto normal = relative.lexically_normal();
  valid = valid && !normal.empty() && normal != ".";
  if (!valid) throw std::runtime_error(fmt::format("invalid entry name. name={}", name));
  return destination / relative;
}

}  // namespace

void UnpackEntries(const fs::path& archive_path, const fs::path& destination,
                   zip_archive::ProgressListener& listener, const std::function<bool()>& stop_requested) {
  auto archive = zip_archive::Archive::OpenFile(archive_path);
  if (!archive) throw std::runtime_error("failed to open archive");
  archive->AddProgressListener(&listener);

  for (const auto& entry : archive->GetEntries()) {
    if (stop_requested()) throw boost::thread_interrupted();
    auto target = TargetOf(destination, entry.name);
    if (entry.IsDirectory()) {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(fmt::format("failed to create file. path={}", target.string()));
    archive->ReadEntry(entry, kChunkSize, [&](const std::uint8_t* data, std::size_t size) {
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    });
    out.close();
    // A full disk must not pass for a finished file.
    if (!out) throw std::runtime_error(fmt::format("failed to write file. path={}", target.string()));
  }
}

}  // namespace ArchiveHelper
