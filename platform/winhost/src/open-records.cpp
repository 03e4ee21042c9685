#include "open-records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <string>
#include <string_view>

#include "winhost/file-io.h"

namespace winhost {
namespace {

// The record's bytes, far beyond any data, in an order that keeps the usual opens in one range.
constexpr off_t kRecordStart = off_t{1} << 40;
enum RecordByte : std::size_t {
  kIsOpen,
  kMayRead,
  kMayDelete,
  kMayWrite,
  kKeepsReadsOut,
  kKeepsDeletionOut,
  kKeepsWritesOut,
  kRecordBytes,
};
using Bytes = std::bitset<kRecordBytes>;

Bytes RecordOf(DWORD access, DWORD share_mode) {
  Bytes bytes;
  bytes[kIsOpen] = true;
  bytes[kMayRead] = access & kDataReads;
  bytes[kMayDelete] = access & DELETE;
  bytes[kMayWrite] = access & kDataWrites;
  bytes[kKeepsReadsOut] = !(share_mode & FILE_SHARE_READ);
  bytes[kKeepsDeletionOut] = !(share_mode & FILE_SHARE_DELETE);
  bytes[kKeepsWritesOut] = !(share_mode & FILE_SHARE_WRITE);
  return bytes;
}

// The bytes of others' records that keep an open for `access` sharing `share_mode` out.
Bytes ClashingBytes(DWORD access, DWORD share_mode) {
  Bytes bytes;
  bytes[kKeepsReadsOut] = access & kDataReads;
  bytes[kKeepsDeletionOut] = access & DELETE;
  bytes[kKeepsWritesOut] = access & kDataWrites;
  bytes[kMayRead] = !(share_mode & FILE_SHARE_READ);
  bytes[kMayDelete] = !(share_mode & FILE_SHARE_DELETE);
  bytes[kMayWrite] = !(share_mode & FILE_SHARE_WRITE);
  return bytes;
}

// Calls `act` with each run of set bytes as a lock request of `type`; stops at the first false.
template <typename Act>
bool ForEachRun(const Bytes& bytes, short type, Act act) {
  for (std::size_t first = 0; first < kRecordBytes;) {
    if (!bytes[first]) {
      ++first;
      continue;
    }
    std::size_t end = first;
    while (end < kRecordBytes && bytes[end]) ++end;
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kRecordStart + static_cast<off_t>(first);
    range.l_len = static_cast<off_t>(end - first);
    if (!act(range)) return false;
    first = end;
  }
  return true;
}

// Whether a handle other than the one on `fd` holds any of `bytes`.
bool OthersHoldAny(int fd, const Bytes& bytes) {
  return !ForEachRun(bytes, F_WRLCK, [fd](struct flock& range) {
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_UNLCK;
  });
}

// Whether any handle is open on an entry below the folder of `folder_fd`: each entry opened
// afresh (no record of its own), a link left out (one opened itself keeps no record).
bool AnyRecordInFolder(int folder_fd) {
  DIR* listing = ::fdopendir(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return false;
  bool held = false;
  while (const dirent* entry = held ? nullptr : ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int fd = ::openat(folder_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    held = OthersHold(fd) || (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && AnyRecordInFolder(fd));
    ::close(fd);
  }
  ::closedir(listing);
  return held;
}

}  // namespace

bool AnyRecordBelow(const std::string& real_folder) {
  const int fd = ::open(real_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = AnyRecordInFolder(fd);
  ::close(fd);
  return held;
}

void RecordOpen(int fd, DWORD access, DWORD share_mode) {
  ForEachRun(RecordOf(access, share_mode), F_RDLCK, [fd](struct flock& range) {
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
  });
}

void DropRecord(int fd) {
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = kRecordStart;
  range.l_len = kRecordBytes;
  ::fcntl(fd, F_OFD_SETLK, &range);
}

bool OthersClash(int fd, DWORD access, DWORD share_mode) {
  return OthersHoldAny(fd, ClashingBytes(access, share_mode));
}

bool OthersHold(int fd) { return OthersHoldAny(fd, Bytes().set(kIsOpen)); }

namespace {

// The mode's permission bits with the mark set or cleared; the status before in `before`.
bool SetMark(int fd, bool marked, struct stat* before) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  if (before) *before = info;
  if (marked && info.st_nlink == 0) return false;  // gone: nothing to mark
  const mode_t mode = info.st_mode & 07777;
  return ::fchmod(fd, marked ? mode | S_ISVTX : mode & ~S_ISVTX) == 0;
}

}  // namespace

bool MarkForDeletion(int fd, struct stat* before) { return SetMark(fd, true, before); }

bool ClearDeletionMark(int fd) { return SetMark(fd, false, nullptr); }

}  // namespace winhost
