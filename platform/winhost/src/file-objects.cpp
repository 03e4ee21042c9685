/*
 * Keeps every live FileObject of this process in a mutex-guarded set, so share-mode checks can
 * compare a new open with the access and sharing of earlier opens of the same device and inode,
 * along with other processes' records and locked paths. A FileObject records its open, unless it
 * is a link opened itself, and joins the set when built. It leaves the set before its descriptor
 * closes, and the destructor may then remove a name whose deletion was pending. PlaceOf and
 * CurrentPath find where an entry is now, through its folder anchor or /proc/self/fd, and check
 * the inode, so a name now held by another entry is not returned.
 */
#include "file-objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <set>

#include "access-rights.h"
#include "file-entries.h"
#include "open-records.h"
#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/process.h"

namespace winhost {
namespace {

std::mutex objects_mutex;
std::set<const FileObject*>& OpenObjects() {
  // Allocated once and never freed, so the set outlives static destruction and objects destroyed
  // late in exit can still erase themselves.
  static auto* objects = new std::set<const FileObject*>();
  return *objects;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name of an entry whose deletion was pending (`now` its status) goes: its last handle has closed.
void RemovePendingName(const FileObject& object, const struct stat& now) {
  // No links left means the entry has no name to remove.
  if (now.st_nlink == 0) return;
  if (const auto place = PlaceOf(object, now)) {
    ClearDeletionMark(object.fd);
    ::unlinkat(place->folder_fd, place->name.c_str(), S_ISDIR(now.st_mode) ? AT_REMOVEDIR : 0);
  }
}

// The name a POSIX deletion through `object` took goes as its handle closes, whoever else holds
// the entry. The entry is the one of the open (its kind too), so its status is not read again;
// the mark stays on an entry left without a name (its other handles see it pending either way),
// and goes from one that keeps its name or another.
void TakeNameAway(const FileObject& object) {
  const auto place = PlaceOf(object, object.info);
  if (!place) return;  // gone, or the name is no longer its
  const int flags = S_ISDIR(object.info.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(place->folder_fd, place->name.c_str(), flags) != 0 || object.other_names) {
    ClearDeletionMark(object.fd);
  }
}

// Two opens clash when either wants data reading, data writing or DELETE that the other's share
// mode does not grant, checked both ways: an earlier open sharing only reading refuses a later
// open that wants to write.
bool Clash(DWORD access, DWORD share_mode, DWORD earlier_access, DWORD earlier_share_mode) {
  auto denied = [](DWORD wanted, DWORD shared) {
    return ((wanted & kDataReads) && !(shared & FILE_SHARE_READ)) || ((wanted & kDataWrites) && !(shared & FILE_SHARE_WRITE)) ||
           ((wanted & DELETE) && !(shared & FILE_SHARE_DELETE));
  };
  return denied(access, earlier_share_mode) || denied(earlier_access, share_mode);
}

bool IsBelow(const std::string& path, const std::string& folder) {
  // Strictly below: "/a/b" is below "/a", but "/a" itself and "/ab" are not; the size test needs
  // at least one character after the slash.
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

FolderAnchor::~FolderAnchor() { ::close(fd); }

Place::~Place() {
  if (owned) ::close(folder_fd);
}

FileObject::FileObject(OpenedEntry entry, std::string path, DWORD access, DWORD share_mode)
    : fd(entry.fd),
      path(std::move(path)),
      access(access),
      share_mode(share_mode),
      info(entry.info),
      real_path(std::move(entry.real_path)),
      folder(std::move(entry.folder)),
      name(std::move(entry.name)),
      recorded(!S_ISLNK(entry.info.st_mode)) {
  if (recorded) RecordOpen(fd, access, share_mode);
  std::lock_guard lock(objects_mutex);
  OpenObjects().insert(this);
}

// Leaving the set first keeps this closing handle out of later ClashesWithOwnOpens scans.
FileObject::~FileObject() {
  {
    std::lock_guard lock(objects_mutex);
    OpenObjects().erase(this);
  }
  struct stat now {};
  // A POSIX deletion takes the name when its handle closes, whatever another handle did to the
  // mark meanwhile.
  if (deleting) {
    TakeNameAway(*this);
  } else if (recorded && !deleted && ::fstat(fd, &now) == 0 && IsMarkedForDeletion(now)) {
    DropRecord(fd);
    if (!OthersHold(fd)) RemovePendingName(*this, now);
  }
  ::close(fd);
}

std::shared_ptr<const FolderAnchor> FileObject::Anchor() const {
  std::lock_guard lock(anchor_mutex_);
  if (!anchor_) {
    // Reopens this folder as a separate O_PATH descriptor, so the anchor stays valid after this
    // handle closes; made once under anchor_mutex_ and shared by every later open below it.
    const int anchor_fd = ::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (anchor_fd < 0) return nullptr;
    anchor_ = std::make_shared<const FolderAnchor>(anchor_fd, OwnUid() == 0 ? real_path : CurrentPath(fd).value_or(real_path));
  }
  return anchor_;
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
  // Generic bits are replaced by the specific rights, and other bits pass through:
  // GENERIC_READ|DELETE becomes DELETE plus kGenericRead.
  DWORD mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_ALL);
  if (access & GENERIC_READ) mapped |= kGenericRead;
  if (access & GENERIC_WRITE) mapped |= kGenericWrite;
  if (access & GENERIC_ALL) mapped |= kAll;
  return mapped;
}

bool ClashesWithOwnOpens(const struct stat& entry, DWORD access, DWORD share_mode, const FileObject* except) {
  // An open that wants no data or delete access and shares all three modes cannot clash, so the
  // set is not scanned.
  if (!(access & (kDataReads | kDataWrites | DELETE)) && share_mode == (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
    return false;
  }
  std::lock_guard lock(objects_mutex);
  for (const FileObject* object : OpenObjects()) {
    if (object == except || object->info.st_dev != entry.st_dev || object->info.st_ino != entry.st_ino) continue;
    if (Clash(access, share_mode, object->access, object->share_mode)) return true;
  }
  return false;
}

// A locked path counts as an earlier open reading data and sharing only reading, so DELETE sharing
// everything clashes with it.
bool ClashesWithLock(DWORD access, DWORD share_mode) { return Clash(access, share_mode, FILE_READ_DATA, FILE_SHARE_READ); }

bool ClashesWithOpens(const struct stat& entry, int fd, const std::string& path, DWORD access, DWORD share_mode,
                      const FileObject* except) {
  // A descriptor of -1 or a link opened itself skips the other-process records, since such opens
  // keep none.
  return ClashesWithOwnOpens(entry, access, share_mode, except) ||
         (fd >= 0 && !S_ISLNK(entry.st_mode) && OthersClash(fd, access, share_mode)) ||
         (ClashesWithLock(access, share_mode) && IsLocked(path));
}

bool AnyOpenBelow(const std::string& real_folder) {
  {
    std::lock_guard lock(objects_mutex);
    for (const FileObject* object : OpenObjects()) {
      // Each open object's path is read through /proc while the mutex is held.
      const auto at = CurrentPath(object->fd);
      if (at && IsBelow(*at, real_folder)) return true;
    }
  }
  return AnyLockedBelow(real_folder) || AnyRunningExecutableBelow(real_folder) || AnyRecordBelow(real_folder);
}

std::unique_ptr<Place> PlaceOf(const FileObject& object, const struct stat& now) {
  struct stat named {};
  // A standard user's process looks where the entry is now, for his rights there.
  if (object.folder && !OwnUid() &&
      ::fstatat(object.folder->fd, object.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(named, now)) {
    // Not owned: the descriptor belongs to the anchor, so ~Place leaves it open.
    return std::make_unique<Place>(object.folder->fd, false, object.name, object.folder->path + "/" + object.name);
  }
  const auto at = CurrentPath(object.fd);
  if (!at) return nullptr;
  const auto slash = at->find_last_of('/');
  // "/x" gives folder "/" and name "x"; "/a/b/c" gives "/a/b" and "c".
  const std::string folder_path = slash == 0 ? "/" : at->substr(0, slash);
  const int folder_fd = ::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return nullptr;
  auto place = std::make_unique<Place>(folder_fd, true, at->substr(slash + 1), *at);
  // Checked again after the open, since the entry may move after readlink; on a mismatch the
  // unique_ptr closes folder_fd.
  if (::fstatat(folder_fd, place->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameInode(named, now)) return nullptr;
  return place;
}

std::optional<std::string> CurrentPath(int fd) {
  struct stat info {};
  // An entry with no links is gone; readlink would still answer with a path for it.
  if (::fstat(fd, &info) != 0 || info.st_nlink == 0) return std::nullopt;
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  // A result that fills the buffer may be truncated, so it is treated as unknown.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<size_t>(length));
}

}  // namespace winhost
