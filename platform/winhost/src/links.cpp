#include "winhost/links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "access-rights.h"
#include "file-entries.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace fs = std::filesystem;
namespace {

BOOL MakeLink(const std::string& link, const std::string& target) {
  if (!MayCreateIn(fs::path(link).parent_path().string())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::symlink(target.c_str(), link.c_str()) == 0) {
    TakeOwnership(link);
    return TRUE;
  }
  SetLastError(CreationError(errno));
  return FALSE;
}

}  // namespace

BOOL CreateSymbolicLinkW(const std::wstring& link, const std::wstring& target, DWORD flags) {
  const std::string native = ToUtf8(link);
  if (auto fault = TakeFault("CreateSymbolicLinkW", native)) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  if (target.empty() || (flags & ~(SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return MakeLink(native, ToUtf8(target));
}

BOOL CreateJunctionW(const std::wstring& link, const std::wstring& target) {
  const std::string native = ToUtf8(link);
  if (auto fault = TakeFault("CreateJunctionW", native)) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  const std::string native_target = ToUtf8(target);
  if (native_target.empty() || native_target.front() != '/') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat info {};
  if (::stat(native_target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return MakeLink(native, native_target);
}

BOOL GetVolumePathNameW(const std::wstring& path, std::wstring* volume_path) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string absolute = fs::absolute(fs::path(ToUtf8(path))).lexically_normal().string();
  std::string root = HostRoot().lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const bool inside = absolute.compare(0, root.size(), root) == 0 &&
                      (absolute.size() == root.size() || absolute[root.size()] == '/');
  const std::string volume = inside ? root + "/" : "/";
  *volume_path = FromUtf8(volume);
  return TRUE;
}

}  // namespace winhost
