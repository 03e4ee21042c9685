#pragma once
// Removal of one file or one empty folder as Windows does it: a file in use, or a folder that
// still holds something, stays. A link or junction goes as the link; what it leads to stays.
#include <filesystem>

namespace InstallerKernel {

// How an entry is removed: a link to a folder is removed as a folder, a link to a file as a file.
enum class EntryKind { kFile, kFolder };

// True when the entry was removed; false when it is in use, not empty, protected or missing.
bool RemoveSingleEntry(const std::filesystem::path& path, EntryKind kind);
// The same, the kind taken from the entry's attributes.
bool RemoveSingleEntry(const std::filesystem::path& path);

}  // namespace InstallerKernel
