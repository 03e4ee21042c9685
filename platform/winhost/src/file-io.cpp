#include "winhost/file-io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "access-rights.h"
#include "file-entries.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/text.h"

namespace winhost {
namespace {

// Files this process holds open without FILE_SHARE_DELETE, by device and inode.
std::mutex held_mutex;
std::multiset<std::pair<dev_t, ino_t>> held_without_delete_sharing;

class FileObject : public HandleObject {
 public:
  FileObject(int fd, std::string path, DWORD share_mode) : fd(fd), path(std::move(path)) {
    struct stat info {};
    if (!(share_mode & FILE_SHARE_DELETE) && ::fstat(fd, &info) == 0) {
      identity_ = {info.st_dev, info.st_ino};
      std::lock_guard lock(held_mutex);
      held_without_delete_sharing.insert(*identity_);
    }
  }
  ~FileObject() override {
    if (identity_) {
      std::lock_guard lock(held_mutex);
      held_without_delete_sharing.erase(held_without_delete_sharing.find(*identity_));
    }
    ::close(fd);
  }
  const int fd;
  const std::string path;

 private:
  std::optional<std::pair<dev_t, ino_t>> identity_;
};

DWORD FromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return 112;  // ERROR_DISK_FULL
    default: return ERROR_ACCESS_DENIED;
  }
}

// The file a path leads to, links followed.
std::string RealPath(const std::string& path) {
  std::error_code error;
  const auto real = std::filesystem::canonical(path, error);
  return error ? path : real.string();
}

// Where a new file at `path` is made: a link there that leads nowhere yet is followed, as the
// open follows it.
std::filesystem::path CreationPath(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path at = path;
  std::error_code error;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(at, error)); ++hops) {
    const fs::path target = fs::read_symlink(at, error);
    if (error) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at;
}

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

std::shared_ptr<FileObject> Lookup(HANDLE file) {
  auto object = LookupHandleAs<FileObject>(file);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

bool Faulted(const char* operation, const std::string& target) {
  if (auto fault = TakeFault(operation, target)) return !Fail(static_cast<DWORD>(*fault));
  return false;
}

}  // namespace

bool IsHeldWithoutDeleteSharing(const struct stat& file) {
  std::lock_guard lock(held_mutex);
  return held_without_delete_sharing.count({file.st_dev, file.st_ino}) > 0;
}

HANDLE CreateFileW(const std::wstring& path, DWORD access, DWORD creation_disposition) {
  return CreateFileW(path, access, FILE_SHARE_READ, creation_disposition);
}

HANDLE CreateFileW(const std::wstring& path, DWORD access, DWORD share_mode, DWORD creation_disposition) {
  const std::string native = ToUtf8(path);
  if (Faulted("CreateFileW", native)) return INVALID_HANDLE_VALUE;
  int flags = O_CLOEXEC;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
    flags |= O_RDWR;
  } else if (access & GENERIC_WRITE) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  switch (creation_disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  // A standard user may read anything; writing and creating follow the rights (access-rights.h).
  struct stat existing {};
  const bool exists = ::stat(native.c_str(), &existing) == 0;
  const bool creates = !exists && creation_disposition != OPEN_EXISTING;
  const auto created = creates ? CreationPath(native) : std::filesystem::path();
  if ((exists && (access & GENERIC_WRITE) && !MayChange(RealPath(native))) ||
      (creates && !MayCreateIn(created.parent_path().string()))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const int fd = ::open(native.c_str(), flags, 0666);
  if (fd >= 0 && creates) TakeOwnership(created.string());
  if (fd < 0) {
    const int error = errno;
    std::error_code ignored;
    if (error == ENOENT && !std::filesystem::is_directory(std::filesystem::path(native).parent_path(), ignored)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    SetLastError(error == EISDIR ? ERROR_ACCESS_DENIED : FromErrno(error));
    return INVALID_HANDLE_VALUE;
  }
  return RegisterHandle(std::make_shared<FileObject>(fd, native, share_mode));
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read) {
  auto object = Lookup(file);
  if (!object || Faulted("ReadFile", object->path)) return FALSE;
  ssize_t n;
  do n = ::read(object->fd, buffer, size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(FromErrno(errno));
  if (read) *read = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written) {
  auto object = Lookup(file);
  if (!object || Faulted("WriteFile", object->path)) return FALSE;
  const auto* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  // Windows completes a blocking write whole or fails it.
  while (done < size) {
    const ssize_t n = ::write(object->fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (written) *written = done;
      return Fail(n < 0 ? FromErrno(errno) : 112);
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto object = Lookup(file);
  if (!object || Faulted("FlushFileBuffers", object->path)) return FALSE;
  return ::fsync(object->fd) == 0 ? TRUE : Fail(FromErrno(errno));
}

BOOL ReplaceFileW(const std::wstring& replaced, const std::wstring& replacement) {
  const std::string target = ToUtf8(replaced);
  if (Faulted("ReplaceFileW", target)) return FALSE;
  const std::string source = ToUtf8(replacement);
  struct stat existing {};
  const bool replaces = ::lstat(target.c_str(), &existing) == 0;
  if (!MayChange(source) || (replaces ? !MayChange(target)
                                      : !MayCreateIn(std::filesystem::path(target).parent_path().string()))) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (::rename(source.c_str(), target.c_str()) != 0) return Fail(FromErrno(errno));
  // The new name itself must survive a power cut, as with MOVEFILE_WRITE_THROUGH.
  const int folder = ::open(std::filesystem::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return TRUE;
}

}  // namespace winhost
