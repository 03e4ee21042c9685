#include "winhost/directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "access-rights.h"
#include "file-entries.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/text.h"

namespace winhost {

DWORD CreationError(int errno_value) {
  switch (errno_value) {
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_ACCESS_DENIED;
  }
}

BOOL CreateDirectoryW(const std::wstring& path, bool owner_only) {
  const std::string native = ToUtf8(path);
  if (auto fault = TakeFault("CreateDirectoryW", native)) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (!MayCreateIn(std::filesystem::path(native).parent_path().string())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // mkdir never follows a link at the last element, so an existing link fails like a folder.
  if (::mkdir(native.c_str(), owner_only ? 0700 : 0777) != 0) {
    SetLastError(CreationError(errno));
    return FALSE;
  }
  // The umask may have taken more than asked; the private mode must be exact.
  if (owner_only && ::chmod(native.c_str(), 0700) != 0) {
    ::rmdir(native.c_str());
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  TakeOwnership(native);
  return TRUE;
}

}  // namespace winhost
