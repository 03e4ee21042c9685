#pragma once
// Removal of one file or one empty folder as Windows does it: a file in use, or a folder that
// still holds something, stays.
#include <filesystem>

namespace InstallerKernel {

// True when the entry was removed; false when it is in use, not empty, protected or missing.
bool RemoveSingleEntry(const std::filesystem::path& path);

}  // namespace InstallerKernel
