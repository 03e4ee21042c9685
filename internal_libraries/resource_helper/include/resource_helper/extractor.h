#pragma once
// One entry of a zip archive that is itself a resource of the running program.
#include <cstdint>
#include <string>
#include <vector>

namespace ResourceHelper::Extractor {

// The bytes of the entry named exactly `entry_name` (case-sensitive) in the zip archive stored
// as the resource (`name`, `type_id`). Throws std::runtime_error: the resource errors of
// ReadResource, "failed to create zip archive from buffer", "no item in archive", and
// "failed to read archive entry. name={}" (or "index={}" for an entry that cannot be listed).
// The last argument is not used.
std::vector<std::uint8_t> Extract(int type_id, const std::wstring& name, const std::string& entry_name,
                                  void* unused = nullptr);

}  // namespace ResourceHelper::Extractor
