#include "winhost/file-security.h"

#include <sys/stat.h>

#include <cerrno>

#include "winhost/errors.h"
#include "winhost/faults.h"

namespace winhost {

std::optional<EntrySecurity> GetEntrySecurity(const std::filesystem::path& path) {
  if (auto fault = TakeFault("GetNamedSecurityInfoW", path.string())) {
    SetLastError(static_cast<DWORD>(*fault));
    return std::nullopt;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntrySecurity{};
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  // The host's administrator is root; group and other write bits stand for foreign write access.
  EntrySecurity security;
  security.exists = true;
  security.owned_by_administrator = info.st_uid == 0;
  security.writable_by_others = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return security;
}

}  // namespace winhost
