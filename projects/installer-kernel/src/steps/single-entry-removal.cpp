#include "steps/single-entry-removal.h"

#include <system_error>

#include "common_helpers/text.h"
#include "winhost/files.h"

namespace InstallerKernel {

bool RemoveSingleEntry(const std::filesystem::path& path) {
  std::error_code error;
  const std::wstring wide = PathToWString(path);
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
    return winhost::RemoveDirectoryW(wide) == winhost::TRUE;
  }
  return winhost::DeleteFileW(wide) == winhost::TRUE;
}

}  // namespace InstallerKernel
