/*
 * Emulates Windows file calls on top of POSIX descriptors. Each handle-based call resolves the
 * handle with LookupFile, stops early if Faulted reports a fault for that path, and then runs a
 * POSIX call on the object's fd. Failures go through Fail, with errno translated by FromErrno.
 * ReplaceFileW works on paths: it checks permissions and open-handle sharing, renames, then syncs
 * the target's folder.
 */
#include "winhost/file-io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "access-rights.h"
#include "file-entries.h"
#include "file-objects.h"
#include "last-error.h"
#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/text.h"

namespace winhost {
namespace {

// Any errno not listed here becomes access denied, so EACCES and EIO both report
// ERROR_ACCESS_DENIED.
DWORD FromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return 112;  // ERROR_DISK_FULL
    default: return ERROR_ACCESS_DENIED;
  }
}

}  // namespace

// Shares read only and passes 0 as the final argument to the five-argument overload.
HANDLE CreateFileW(const std::wstring& path, DWORD access, DWORD creation_disposition) {
  return CreateFileW(path, access, FILE_SHARE_READ, creation_disposition, 0);
}

HANDLE CreateFileW(const std::wstring& path, DWORD access, DWORD share_mode, DWORD creation_disposition) {
  return CreateFileW(path, access, share_mode, creation_disposition, 0);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read) {
  auto object = LookupFile(file);
  if (!object || Faulted("ReadFile", object->path)) return FALSE;
  if (!(object->access & FILE_READ_DATA)) return Fail(ERROR_ACCESS_DENIED);  // its descriptor may read
  ssize_t n;
  // Retries on EINTR so a signal is not reported as a failure; at end of file read returns 0,
  // which succeeds with *read set to 0.
  do n = ::read(object->fd, buffer, size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(FromErrno(errno));
  if (read) *read = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written) {
  auto object = LookupFile(file);
  if (!object || Faulted("WriteFile", object->path)) return FALSE;
  // When TakeFault fires, only the first half of the buffer is written, rounded down, so 7 bytes
  // become 3.
  if (TakeFault("WriteFile:Short", object->path)) size /= 2;
  const auto* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  // Windows completes a blocking write whole or fails it.
  while (done < size) {
    const ssize_t n = ::write(object->fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is treated as a full disk. *written still receives the bytes already
    // written, so partial progress stays visible.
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
  auto object = LookupFile(file);
  if (!object || Faulted("FlushFileBuffers", object->path)) return FALSE;
  return ::fsync(object->fd) == 0 ? TRUE : Fail(FromErrno(errno));
}

BOOL GetFileSizeEx(HANDLE file, std::int64_t* size) {
  auto object = LookupFile(file);
  if (!object || Faulted("GetFileSizeEx", object->path)) return FALSE;
  struct stat info {};
  if (::fstat(object->fd, &info) != 0) return Fail(FromErrno(errno));
  *size = S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* position, DWORD method) {
  auto object = LookupFile(file);
  if (!object || Faulted("SetFilePointerEx", object->path)) return FALSE;
  // Indexed by method, where FILE_BEGIN, FILE_CURRENT and FILE_END are 0, 1 and 2; the range check
  // below keeps the index inside this table.
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (method > FILE_END) return Fail(ERROR_INVALID_PARAMETER);
  const off_t at = ::lseek(object->fd, static_cast<off_t>(distance), kWhence[method]);
  // A failing seek, such as one to a position before 0, reports invalid parameter rather than the
  // errno value.
  if (at < 0) return Fail(ERROR_INVALID_PARAMETER);
  if (position) *position = static_cast<std::int64_t>(at);
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  auto object = LookupFile(file);
  if (!object || Faulted("SetEndOfFile", object->path)) return FALSE;
  if (!(object->access & FILE_WRITE_DATA)) return Fail(ERROR_ACCESS_DENIED);
  // Cuts the file at the current pointer. With the pointer at 100 in a 300-byte file, 100 bytes
  // remain; a pointer past the end extends the file.
  const off_t at = ::lseek(object->fd, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(object->fd, at) != 0) return Fail(FromErrno(errno));
  return TRUE;
}

BOOL ReplaceFileW(const std::wstring& replaced, const std::wstring& replacement) {
  const std::string target = ToUtf8(replaced);
  if (Faulted("ReplaceFileW", target)) return FALSE;
  const std::string source = ToUtf8(replacement);
  struct stat existing {}, replacing {};
  // If the target is missing, the caller needs create permission in the target's parent folder
  // instead of delete permission on the target.
  const bool replaces = ::lstat(target.c_str(), &existing) == 0;
  if (!MayDelete(source) || (replaces ? !MayDelete(target)
                                      : !MayCreateIn(std::filesystem::path(target).parent_path().string()))) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  // Both are opened for deletion: an open that does not share it keeps them in place.
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // The source is checked only if lstat succeeds; a missing source is left for rename to report.
  if ((replaces && ClashesWithOpens(existing, -1, target, DELETE, kShareAll)) ||
      (::lstat(source.c_str(), &replacing) == 0 && ClashesWithOpens(replacing, -1, source, DELETE, kShareAll))) {
    return Fail(ERROR_SHARING_VIOLATION);
  }
  if (::rename(source.c_str(), target.c_str()) != 0) return Fail(FromErrno(errno));
  // The new name itself must survive a power cut, as with MOVEFILE_WRITE_THROUGH.
  const int folder = ::open(std::filesystem::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // If the folder cannot be opened, the sync is skipped, and the call still succeeds because the
  // rename has already happened.
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return TRUE;
}

}  // namespace winhost
