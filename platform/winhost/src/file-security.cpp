/*
 * Reads and changes the security of host entries in Windows terms, after consulting injected
 * faults first. GetEntrySecurity turns lstat and helper queries into an EntrySecurity, where root
 * ownership stands for the administrator. SetNamedSecurityInfoW refuses standard users and
 * anything but a folder, then protects it.
 */
#include "winhost/file-security.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "access-rights.h"
#include "file-entries.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/identity.h"
#include "winhost/text.h"

namespace winhost {

std::optional<EntrySecurity> GetEntrySecurity(const std::filesystem::path& path) {
  if (auto fault = TakeFault("GetNamedSecurityInfoW", path.string())) {
    SetLastError(static_cast<DWORD>(*fault));
    return std::nullopt;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // A missing entry or folder on the way is no error: a default EntrySecurity is returned.
    if (errno == ENOENT || errno == ENOTDIR) return EntrySecurity{};
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  // The host's administrator is root; group and other write bits stand for foreign write access.
  EntrySecurity security;
  security.exists = true;
  security.owned_by_administrator = info.st_uid == 0;
  security.writable_by_others = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  security.owner = OwnerName(info.st_uid);
  security.protected_rights = HasProtectedRights(path.string());
  security.changeable_by = ChangeableBy(path.string(), info.st_uid);
  security.users_may_create = S_ISDIR(info.st_mode) && UsersMayCreateIn(path.string());
  return security;
}

DWORD SetNamedSecurityInfoW(const std::wstring& path) {
  const std::string native = ToUtf8(path);
  if (auto fault = TakeFault("SetNamedSecurityInfoW", native)) return static_cast<DWORD>(*fault);
  // A standard user is refused before the disk is looked at.
  if (GetStandardUser()) return ERROR_ACCESS_DENIED;
  struct stat info {};
  if (::lstat(native.c_str(), &info) != 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  if (!S_ISDIR(info.st_mode)) return ERROR_DIRECTORY_INVALID;
  // O_NOFOLLOW makes a link swapped in after lstat fail with ELOOP or ENOTDIR, answered as an
  // invalid directory rather than protecting the link's target.
  const int folder = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return errno == ELOOP || errno == ENOTDIR ? ERROR_DIRECTORY_INVALID : ERROR_ACCESS_DENIED;
  const bool done = ProtectFolder(folder);
  ::close(folder);
  return done ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace winhost
