#include "file-objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <set>

#include "file-entries.h"
#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/process.h"

namespace winhost {
namespace {

std::mutex objects_mutex;
std::set<const FileObject*>& OpenObjects() {
  static auto* objects = new std::set<const FileObject*>();
  return *objects;
}

struct stat StatOf(int fd) {
  struct stat info {};
  ::fstat(fd, &info);
  return info;
}

// The uses of an open that share modes govern.
constexpr DWORD kReads = FILE_READ_DATA | 0x20;  // FILE_EXECUTE
constexpr DWORD kWrites = FILE_WRITE_DATA | FILE_APPEND_DATA;

bool Clash(DWORD access, DWORD share_mode, DWORD earlier_access, DWORD earlier_share_mode) {
  auto denied = [](DWORD wanted, DWORD shared) {
    return ((wanted & kReads) && !(shared & FILE_SHARE_READ)) || ((wanted & kWrites) && !(shared & FILE_SHARE_WRITE)) ||
           ((wanted & DELETE) && !(shared & FILE_SHARE_DELETE));
  };
  return denied(access, earlier_share_mode) || denied(earlier_access, share_mode);
}

bool IsBelow(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

FileObject::FileObject(int fd, std::string path, DWORD access, DWORD share_mode)
    : fd(fd), path(std::move(path)), access(access), share_mode(share_mode), info(StatOf(fd)) {
  std::lock_guard lock(objects_mutex);
  OpenObjects().insert(this);
}

FileObject::~FileObject() {
  {
    std::lock_guard lock(objects_mutex);
    OpenObjects().erase(this);
  }
  ::close(fd);
}

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  auto object = LookupHandleAs<FileObject>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

DWORD MapGenericRights(DWORD access) {
  constexpr DWORD kGenericRead = FILE_READ_DATA | FILE_READ_ATTRIBUTES | 0x8 /* FILE_READ_EA */ | READ_CONTROL | SYNCHRONIZE;
  constexpr DWORD kGenericWrite =
      FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | 0x10 /* FILE_WRITE_EA */ | READ_CONTROL | SYNCHRONIZE;
  constexpr DWORD kAll = 0x1F01FF;  // FILE_ALL_ACCESS
  DWORD mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_ALL);
  if (access & GENERIC_READ) mapped |= kGenericRead;
  if (access & GENERIC_WRITE) mapped |= kGenericWrite;
  if (access & GENERIC_ALL) mapped |= kAll;
  return mapped;
}

bool ClashesWithOwnOpens(const struct stat& entry, DWORD access, DWORD share_mode, const FileObject* except) {
  if (!(access & (kReads | kWrites | DELETE)) && share_mode == (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
    return false;
  }
  std::lock_guard lock(objects_mutex);
  for (const FileObject* object : OpenObjects()) {
    if (object == except || object->info.st_dev != entry.st_dev || object->info.st_ino != entry.st_ino) continue;
    if (Clash(access, share_mode, object->access, object->share_mode)) return true;
  }
  return false;
}

bool ClashesWithLock(DWORD access, DWORD share_mode) { return Clash(access, share_mode, FILE_READ_DATA, FILE_SHARE_READ); }

bool ClashesWithOpens(const struct stat& entry, const std::string& path, DWORD access, DWORD share_mode,
                      const FileObject* except) {
  return ClashesWithOwnOpens(entry, access, share_mode, except) || (ClashesWithLock(access, share_mode) && IsLocked(path));
}

bool AnyOpenBelow(const std::string& real_folder) {
  {
    std::lock_guard lock(objects_mutex);
    for (const FileObject* object : OpenObjects()) {
      const auto at = CurrentPath(object->fd);
      if (at && IsBelow(*at, real_folder)) return true;
    }
  }
  return AnyLockedBelow(real_folder) || AnyRunningExecutableBelow(real_folder);
}

std::optional<std::string> CurrentPath(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_nlink == 0) return std::nullopt;
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<size_t>(length));
}

}  // namespace winhost
