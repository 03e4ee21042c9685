/*
 * Builds symbolic links, junctions and mount points out of Linux symlinks. A junction is a symlink
 * carrying the extended attribute named by kJunctionAttribute, which IsJunction reads without
 * following the link. New links are made only where MayCreateIn allows, then passed to
 * TakeOwnership, and each failure sets the last error and returns FALSE. GetVolumePathNameW
 * reports the host root as the volume for paths inside it and "/" for all others.
 */
#include "winhost/links.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "access-rights.h"
#include "file-entries.h"
#include "last-error.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-handles.h"
#include "winhost/handles.h"
#include "winhost/host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace fs = std::filesystem;
namespace {

constexpr const char* kJunctionAttribute = "trusted.winhost.junction";

BOOL MakeLink(const std::string& link, const std::string& target, bool junction) {
  if (!MayCreateIn(fs::path(link).parent_path().string())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::symlink(target.c_str(), link.c_str()) == 0) {
    TakeOwnership(link);
    if (junction) MarkJunction(link);
    return TRUE;
  }
  // CreationError turns the errno left by symlink into a Windows code.
  SetLastError(CreationError(errno));
  return FALSE;
}

// A junction's target: an absolute path to an existing folder. 0 or the code.
DWORD CheckJunctionTarget(const std::string& target) {
  // Only slash-rooted paths pass: "dir/sub" gives ERROR_INVALID_PARAMETER, and an absolute path to
  // a file or a missing entry gives ERROR_PATH_NOT_FOUND. stat follows links, so a link to a
  // folder passes.
  if (target.empty() || target.front() != '/') return ERROR_INVALID_PARAMETER;
  struct stat info {};
  return ::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

}  // namespace

// A size query: any result of 0 or more means the attribute exists, whatever its value.
bool IsJunction(const std::string& link) { return ::lgetxattr(link.c_str(), kJunctionAttribute, nullptr, 0) >= 0; }

bool MarkJunction(const std::string& link) {
  return ::lsetxattr(link.c_str(), kJunctionAttribute, "1", 1, 0) == 0;
}

BOOL CreateSymbolicLinkW(const std::wstring& link, const std::wstring& target, DWORD flags) {
  const std::string native = ToUtf8(link);
  if (auto fault = TakeFault("CreateSymbolicLinkW", native)) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  // Flags outside the two allowed ones are rejected; past this check the flags change nothing,
  // since a Linux symlink has no file or folder kind.
  if (target.empty() || (flags & ~(SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return MakeLink(native, ToUtf8(target), false);
}

BOOL CreateJunctionW(const std::wstring& link, const std::wstring& target) {
  const std::string native = ToUtf8(link);
  if (auto fault = TakeFault("CreateJunctionW", native)) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  const std::string native_target = ToUtf8(target);
  if (const DWORD error = CheckJunctionTarget(native_target)) return Fail(error);
  return MakeLink(native, native_target, true);
}

BOOL SetMountPointW(const std::wstring& folder, const std::wstring& target) {
  std::string native = ToUtf8(folder);
  if (auto fault = TakeFault("SetMountPointW", native)) return Fail(static_cast<DWORD>(*fault));
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // Trailing slashes were dropped just above (a lone "/" stays), so lstat sees the entry itself
  // and not what a link in its place points to.
  struct stat info {};
  if (::lstat(native.c_str(), &info) != 0) {
    std::error_code error;
    // A missing folder whose parent exists gives ERROR_FILE_NOT_FOUND; a missing parent gives
    // ERROR_PATH_NOT_FOUND.
    return Fail(errno == ENOENT && fs::is_directory(fs::path(native).parent_path(), error) ? ERROR_FILE_NOT_FOUND
                                                                                         : ERROR_PATH_NOT_FOUND);
  }
  if (!S_ISDIR(info.st_mode)) return Fail(ERROR_DIRECTORY_INVALID);
  const std::string native_target = ToUtf8(target);
  if (const DWORD error = CheckJunctionTarget(native_target)) return Fail(error);
  // The folder is opened for writing its data, as setting a reparse point asks.
  const HANDLE opened = CreateFileW(folder, FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (opened == INVALID_HANDLE_VALUE) return FALSE;
  // The handle only checks access and is closed before the folder goes; rmdir then works only on
  // an empty folder, so a folder with contents is never replaced.
  CloseHandle(opened);
  // On Linux the folder gives way to a link that keeps its owner.
  if (::rmdir(native.c_str()) != 0) return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ERROR_ACCESS_DENIED);
  if (::symlink(native_target.c_str(), native.c_str()) != 0) return Fail(CreationError(errno));
  ::lchown(native.c_str(), info.st_uid, info.st_gid);
  MarkJunction(native);
  return TRUE;
}

BOOL GetVolumePathNameW(const std::wstring& path, std::wstring* volume_path) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both paths are normalized lexically, without resolving links, before the prefix compare.
  const std::string absolute = fs::absolute(fs::path(ToUtf8(path))).lexically_normal().string();
  std::string root = HostRoot().lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The character after the prefix must be a slash, so with root "/r" the path "/r2/x" is outside,
  // while "/r" and "/r/x" are inside.
  const bool inside = absolute.compare(0, root.size(), root) == 0 &&
                      (absolute.size() == root.size() || absolute[root.size()] == '/');
  const std::string volume = inside ? root + "/" : "/";
  *volume_path = FromUtf8(volume);
  return TRUE;
}

}  // namespace winhost
