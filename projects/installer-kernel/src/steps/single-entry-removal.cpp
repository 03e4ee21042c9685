/*
 * Removes one entry through the Windows calls: the kind picks RemoveDirectoryW or DeleteFileW, and
 * the one-argument overload reads the attributes to choose.
 */
#include "steps/single-entry-removal.h"

#include "common_helpers/text.h"
#include "winhost/file-attributes.h"
#include "winhost/files.h"

namespace InstallerKernel {

bool RemoveSingleEntry(const std::filesystem::path& path, EntryKind kind) {
  const std::wstring wide = PathToWString(path);
  if (kind == EntryKind::kFolder) return winhost::RemoveDirectoryW(wide) == winhost::TRUE;
  return winhost::DeleteFileW(wide) == winhost::TRUE;
}

bool RemoveSingleEntry(const std::filesystem::path& path) {
  const auto attributes = winhost::GetFileAttributesW(PathToWString(path));
  // Unreadable attributes, as for a missing path, count as a file, so DeleteFileW runs and returns
  // false.
  const bool folder = attributes != winhost::INVALID_FILE_ATTRIBUTES && (attributes & winhost::FILE_ATTRIBUTE_DIRECTORY);
  return RemoveSingleEntry(path, folder ? EntryKind::kFolder : EntryKind::kFile);
}

}  // namespace InstallerKernel
