/*
 * Opens files and folders for CreateFileW and NtCreateFile, and serves the by-handle queries and
 * changes on the handles they return. SplitPath turns a path into an opened parent folder and a
 * last name, and the request goes into an OpenRequest. Open then decides whether to open what is
 * there, make it new, or make it where a dangling link leads. Admit applies the Windows checks
 * (folder or file, pending deletion, rights, running programs, sharing) before registering a
 * FileObject. By-handle functions look that object up and work on its descriptor, leaving renames
 * and deletions to RenameEntryOf and DeleteEntryOf.
 */
#include "winhost/file-handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "access-rights.h"
#include "file-entries.h"
#include "file-objects.h"
#include "last-error.h"
#include "open-records.h"
#include "volume-features.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/process.h"
#include "winhost/text.h"

namespace winhost {
namespace fs = std::filesystem;
namespace {

// Rights that change an entry's data, attributes or rights (a folder's data: its entries).
constexpr DWORD kWritingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | 0x10 /* FILE_WRITE_EA */ |
                                 WRITE_DAC | WRITE_OWNER;

// An open asked for, by path or below a folder's handle.
struct OpenRequest {
  int folder_fd = AT_FDCWD;  // the folder `name` is in
  std::string folder_path;   // where that folder is now (for the rights and a link's creation)
  std::shared_ptr<const FolderAnchor> anchor;  // that folder, when opened below a folder's handle
  std::string name;          // one name in that folder
  std::string handle_path;   // the path the new handle is known by
  DWORD access = 0;          // generic rights mapped
  // The FILE_SHARE_* bits of this open, weighed against the other opens of the entry by
  // ClashesWithOpens.
  DWORD share_mode = 0;
  bool create = false;          // may make the entry
  bool open_existing = true;    // may open an entry that is there
  bool truncate = false;        // CREATE_ALWAYS on a file that is there
  bool folders_allowed = false;  // FILE_FLAG_BACKUP_SEMANTICS, or NtCreateFile
  bool link_itself = false;      // FILE_FLAG_OPEN_REPARSE_POINT
  bool must_be_folder = false;   // FILE_DIRECTORY_FILE (a new entry is a folder)
  bool must_not_be_folder = false;
  // Rights for an entry this open makes; unset means kInherited for a folder and mode 0666 for a
  // file.
  std::optional<SecurityDescriptor> descriptor;
};

// The result of an open: a handle, or the Win32 code it failed with.
struct Opened {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
};

Opened Failure(DWORD error) { return {INVALID_HANDLE_VALUE, error}; }

// EEXIST maps to 80 here, not 183 as for folders; any errno not listed becomes 5.
DWORD OpenError(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_ACCESS_DENIED;
  }
}

// A descriptor's /proc path, through which a name below an O_PATH folder descriptor can be
// reached.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// fstatat follows links here, so a link to a folder counts, and a missing target counts as no
// folder.
bool LeadsToFolderAt(int folder_fd, const std::string& name) {
  struct stat target {};
  return ::fstatat(folder_fd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
}

// The one open of an entry that is there: for reading (a handle is recorded through a readable
// descriptor, open-records.h), for writing too when asked; a link at the last name itself only
// when asked (then ELOOP).
int OpenDescriptor(const OpenRequest& request, bool writes) {
  int flags = O_CLOEXEC | (writes ? O_RDWR : O_RDONLY) | (request.link_itself ? O_NOFOLLOW : 0);
  // Append without write data opens with O_APPEND, so writes can only add at the end.
  if (writes && (request.access & FILE_APPEND_DATA) && !(request.access & FILE_WRITE_DATA)) flags |= O_APPEND;
  return ::openat(request.folder_fd, request.name.c_str(), flags);
}

// May a standard user's process open the entry at `real_path` so?
bool RightsAllow(const std::string& real_path, const struct stat& info, DWORD access) {
  // For a folder, FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY (the same bits as FILE_WRITE_DATA and
  // FILE_APPEND_DATA) mean making entries. They are checked with MayCreateIn and taken out of the
  // writing rights.
  const bool folder = S_ISDIR(info.st_mode);
  if (folder && (access & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY)) && !MayCreateIn(real_path)) return false;
  const DWORD writing = folder ? kWritingRights & ~(FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY) : kWritingRights;
  if ((access & writing) && !MayWrite(real_path)) return false;
  return !(access & DELETE) || MayDelete(real_path);
}

// An entry marked for deletion cannot be opened while a handle on it is open (5); once all its
// handles are gone (their processes ended), its name goes now and it is missing (2).
DWORD PendingDeletionError(const OpenRequest& request, int fd, const struct stat& info) {
  if (OthersHold(fd)) return ERROR_ACCESS_DENIED;
  struct stat named {};
  // The device and inode comparison keeps an entry made under the same name in the meantime from
  // being removed.
  if (::fstatat(request.folder_fd, request.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_ino == info.st_ino && named.st_dev == info.st_dev) {
    ClearDeletionMark(fd);
    ::unlinkat(request.folder_fd, request.name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
  }
  return ERROR_FILE_NOT_FOUND;
}

// The checks of an open on the descriptor `fd` (taken; `writable` when opened for writing) and
// the handle when they pass.
Opened Admit(const OpenRequest& request, int fd, bool writable) {
  // fd belongs to Admit from here: every failure closes it through `fail`, and success hands it to
  // the FileObject.
  struct stat info {};
  ::fstat(fd, &info);
  auto fail = [&](DWORD error) {
    ::close(fd);
    return Failure(error);
  };
  const bool link = S_ISLNK(info.st_mode);
  // A link counts as a folder when it leads to one, so a folder link needs folders_allowed just
  // like a folder.
  const bool folder = S_ISDIR(info.st_mode) || (link && LeadsToFolderAt(request.folder_fd, request.name));
  if (folder && !request.folders_allowed) return fail(ERROR_ACCESS_DENIED);
  if (folder && request.must_not_be_folder) return fail(ERROR_ACCESS_DENIED);
  if (!folder && request.must_be_folder) return fail(ERROR_DIRECTORY_INVALID);
  if (folder && request.truncate) return fail(ERROR_ACCESS_DENIED);
  if (!link && IsMarkedForDeletion(info)) return fail(PendingDeletionError(request, fd, info));
  // The entry itself is where its folder is; a standard user's rights are looked up where it is now.
  const std::string named_path = request.folder_path + "/" + request.name;
  const std::string real_path =
      request.link_itself && OwnUid() == 0 ? named_path : CurrentPath(fd).value_or(named_path);
  // CREATE_ALWAYS on an existing entry needs write rights even when only reading was asked for,
  // since it empties the file.
  const DWORD access = request.truncate ? request.access | FILE_WRITE_DATA : request.access;
  if (!RightsAllow(real_path, info, access)) return fail(ERROR_ACCESS_DENIED);
  // Only regular files count as written: folders and links never reach the running-program or
  // read-only-descriptor checks.
  const bool writes = S_ISREG(info.st_mode) && (access & kDataWrites);
  if (writes && (info.st_mode & 0111) && IsRunningExecutable(real_path)) return fail(ERROR_SHARING_VIOLATION);
  // Sharing is judged against the other handles on the entry; a link opened itself passes no
  // descriptor (-1).
  if (ClashesWithOpens(info, link ? -1 : fd, real_path, access, request.share_mode)) {
    return fail(ERROR_SHARING_VIOLATION);
  }
  if (writes && !writable) {  // a program outside the host runs it
    ::close(fd);
    return Failure(ERROR_SHARING_VIOLATION);
  }
  // Truncation comes after every check, so a refused open never loses the file's data.
  if (request.truncate && ::ftruncate(fd, 0) != 0) return fail(OpenError(errno));
  // The handle keeps the status from the open, the path the entry is at now, and the anchor and
  // name it was reached by.
  OpenedEntry entry{fd, info, real_path, request.anchor, request.name};
  return {RegisterHandle(std::make_shared<FileObject>(std::move(entry), request.handle_path, access, request.share_mode))};
}

// Opens the entry that is there; nullopt, errno set, when the open itself fails.
std::optional<Opened> OpenExisting(const OpenRequest& request) {
  const bool writes = (request.access & kDataWrites) || request.truncate;
  int fd = OpenDescriptor(request, writes);
  bool writable = writes;
  // On EISDIR or ETXTBSY the open is retried read-only, so that Admit can accept the folder or
  // refuse it, or refuse the running program, with the right code.
  if (fd < 0 && writes && (errno == EISDIR || errno == ETXTBSY)) {  // a folder; a running program
    fd = OpenDescriptor(request, false);
    writable = false;
  }
  // With link_itself, O_NOFOLLOW fails on a link with ELOOP; an O_PATH descriptor on the link
  // itself is taken instead, which can neither read nor write.
  if (fd < 0 && errno == ELOOP && request.link_itself) {  // the link itself
    fd = ::openat(request.folder_fd, request.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    writable = false;
  }
  // errno from the last attempt is left for the caller to map.
  if (fd < 0) return std::nullopt;
  return Admit(request, fd, writable);
}

// The handle of an entry just made at `fd`.
Opened Made(const OpenRequest& request, int fd, std::string real_path) {
  // The new entry's status is read through its own descriptor right after the open.
  OpenedEntry entry{fd, {}, std::move(real_path), request.anchor, request.name};
  ::fstat(fd, &entry.info);
  return {RegisterHandle(std::make_shared<FileObject>(std::move(entry), request.handle_path, request.access, request.share_mode))};
}

// A file made through a link that leads nowhere yet is made where the link leads, as Windows
// follows it (the rights checked there).
Opened CreateThroughLink(const OpenRequest& request) {
  std::error_code error;
  fs::path at = request.folder_path + "/" + request.name;
  // At most 40 links are followed; a relative target resolves against the link's folder, so /w/a
  // leading to sub/b gives /w/sub/b.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(at, error)); ++hops) {
    const fs::path target = fs::read_symlink(at, error);
    if (error) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  // Rights are checked in the folder where the file will really appear, not where the link is.
  if (!MayCreateIn(at.parent_path().string())) return Failure(ERROR_ACCESS_DENIED);
  // O_EXCL makes the create fail with 80 if something appeared at the target meanwhile, rather
  // than opening it.
  const int fd = ::open(at.c_str(), O_CREAT | O_EXCL | O_CLOEXEC | O_RDWR, 0666);
  // ENOENT here means a folder on the way to the target is missing, hence 3.
  if (fd < 0) return Failure(errno == ENOENT ? ERROR_PATH_NOT_FOUND : OpenError(errno));
  TakeOwnership(at.string());
  OpenRequest made = request;
  made.anchor = nullptr;  // elsewhere
  return Made(made, fd, at.string());
}

Opened CreateNew(const OpenRequest& request) {
  if (!MayCreateIn(request.folder_path)) return Failure(ERROR_ACCESS_DENIED);
  // The folder is made, then opened with link_itself, so that a link put there in between is
  // opened and judged as itself rather than followed.
  if (request.must_be_folder) {
    if (const DWORD error = MakeFolderAt(request.folder_fd, request.name, request.descriptor.value_or(SecurityDescriptor::kInherited))) {
      return Failure(error);
    }
    OpenRequest again = request;
    again.link_itself = true;
    const auto opened = OpenExisting(again);
    return opened ? *opened : Failure(OpenError(errno));
  }
  // Protected rights are only made for folders; a file asking for them is an invalid parameter.
  if (request.descriptor == SecurityDescriptor::kProtected) return Failure(ERROR_INVALID_PARAMETER);
  const mode_t mode = request.descriptor == SecurityDescriptor::kOwnerOnly ? 0600 : 0666;
  // O_EXCL with O_NOFOLLOW fails with EEXIST on anything at the name, even a dangling link, which
  // becomes 80.
  const int fd = ::openat(request.folder_fd, request.name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_RDWR, mode);
  if (fd < 0) return Failure(errno == EEXIST ? ERROR_FILE_EXISTS : OpenError(errno));
  // When OwnUid() is nonzero the file must be given to that id; if fchown fails the descriptor is
  // closed and the open fails with 5.
  if (const unsigned uid = OwnUid(); uid != 0 && ::fchown(fd, uid, uid) != 0) {
    ::close(fd);
    return Failure(ERROR_ACCESS_DENIED);
  }
  return Made(request, fd, request.folder_path + "/" + request.name);
}

Opened Open(const OpenRequest& request) {
  if (request.open_existing) {  // the usual case: one open
    if (auto opened = OpenExisting(request)) return *opened;
    // ENOENT is a missing entry or a link that leads nowhere; ELOOP without link_itself is a link
    // chain that cannot be followed. Only these may go on to creating; without `create` they give
    // 2.
    const bool dangling = errno == ENOENT || (errno == ELOOP && !request.link_itself);
    if (!dangling) return Failure(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : OpenError(errno));
    if (!request.create) return Failure(ERROR_FILE_NOT_FOUND);
  }
  // Reached when nothing openable is at the name, or with CREATE_NEW; the name itself is looked
  // at, links not followed.
  struct stat itself {};
  if (::fstatat(request.folder_fd, request.name.c_str(), &itself, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Failure(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : OpenError(errno));
    return CreateNew(request);
  }
  // CREATE_NEW fails on anything at the name, a link included, wherever it leads.
  if (!request.open_existing) return Failure(ERROR_FILE_EXISTS);  // a link is there, leading anywhere
  const bool dangling = S_ISLNK(itself.st_mode) && !request.link_itself &&
                        ::faccessat(request.folder_fd, request.name.c_str(), F_OK, 0) != 0;
  if (dangling) return CreateThroughLink(request);
  // The name exists and is no dangling link, so it was made by another process after the first
  // attempt failed; it is opened as existing.
  const auto opened = OpenExisting(request);  // made by someone else meanwhile
  return opened ? *opened : Failure(OpenError(errno));
}

// Opens the folder that holds the last name of `path` and names the rest.
struct Split {
  int folder_fd = -1;
  std::string folder_path;
  std::string name;
};

// "/a/b/../c/" opens "/a" and names "c"; "c" opens "." and "/c" opens "/"; "/" opens "/" and names
// ".". Below a root (root_fd) the path is not normalised, and its folder opens relative to that
// root, "." being the root itself.
std::optional<Split> SplitPath(const std::string& path, int root_fd = AT_FDCWD) {
  std::string normal = root_fd == AT_FDCWD ? fs::path(path).lexically_normal().string() : path;
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  const auto slash = normal.find_last_of('/');
  Split split;
  split.name = slash == std::string::npos ? normal : normal.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "." : normal.substr(0, slash);
  if (root_fd == AT_FDCWD && folder.empty()) folder = "/";
  if (split.name.empty()) {  // the file system's root itself
    split.name = ".";
    folder = "/";
  }
  // The caller owns folder_fd and must close it; folder_path is the folder's current path when it
  // can be found, else the folder text.
  split.folder_fd = ::openat(root_fd, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (split.folder_fd < 0) return std::nullopt;
  split.folder_path = CurrentPath(split.folder_fd).value_or(folder);
  return split;
}

// The place and the asking of an open; the rest is the caller's.
void FillRequest(const Split& split, const std::string& handle_path, DWORD access, DWORD share_mode, OpenRequest& request) {
  request.folder_fd = split.folder_fd;
  request.folder_path = split.folder_path;
  request.name = split.name;
  request.handle_path = handle_path;
  // Generic rights are mapped once here, so every later check sees specific rights only.
  request.access = MapGenericRights(access);
  request.share_mode = share_mode;
}

// Closes the folder descriptor when the open ends; -1, used by an anchored open whose folder
// belongs to the anchor, is left alone.
struct FolderDescriptor {
  explicit FolderDescriptor(int fd) : fd(fd) {}
  ~FolderDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;
  const int fd;
};

// The last error is set only on failure; a success leaves it as it was.
HANDLE Answer(const Opened& opened) {
  if (opened.handle == INVALID_HANDLE_VALUE) SetLastError(opened.error);
  return opened.handle;
}

// Codes without an NTSTATUS of their own become STATUS_ACCESS_DENIED.
NTSTATUS StatusOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return STATUS_SUCCESS;
    case ERROR_FILE_NOT_FOUND: return STATUS_OBJECT_NAME_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND: return STATUS_OBJECT_PATH_NOT_FOUND;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return STATUS_OBJECT_NAME_COLLISION;
    case ERROR_SHARING_VIOLATION: return STATUS_SHARING_VIOLATION;
    case ERROR_DIRECTORY_INVALID: return STATUS_NOT_A_DIRECTORY;
    case ERROR_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    case ERROR_INVALID_HANDLE: return STATUS_INVALID_HANDLE;
    default: return STATUS_ACCESS_DENIED;
  }
}

// The junction test goes through the folder's /proc path, so it works from an O_PATH descriptor
// without knowing where the folder is.
DWORD ReparseTagAt(int folder_fd, const std::string& name) {
  return IsJunction(ProcPath(folder_fd) + "/" + name) ? IO_REPARSE_TAG_MOUNT_POINT : IO_REPARSE_TAG_SYMLINK;
}

// The new place a FILE_RENAME_INFO names; nullopt with the Win32 code in `error`.
std::optional<Split> NewPlaceOf(const FILE_RENAME_INFO& rename, const FileObject& object, DWORD& error) {
  std::string name = ToUtf8(rename.FileName);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  // The error starts as ERROR_INVALID_NAME, so each early return below reports a bad name unless
  // it says otherwise; on success the caller ignores it.
  error = ERROR_INVALID_NAME;
  if (name.empty() || name.back() == '/') return std::nullopt;
  int folder_fd = AT_FDCWD;
  if (rename.RootDirectory) {
    auto root = LookupHandleAs<FileObject>(rename.RootDirectory);
    if (!root || !S_ISDIR(root->info.st_mode)) {
      error = ERROR_INVALID_HANDLE;
      return std::nullopt;
    }
    if (name.front() == '/') return std::nullopt;
    folder_fd = root->fd;
  }
  // Any "." or ".." part is refused, with or without a root folder.
  for (const auto& part : fs::path(name)) {
    if (part == "." || part == "..") return std::nullopt;
  }
  std::optional<Split> split;
  // An entry now at /d/old.txt renamed to "new.txt" goes to /d/new.txt: beside where the entry is
  // now, not where it was opened.
  if (!rename.RootDirectory && name.find('/') == std::string::npos) {  // a bare name: beside the entry
    const auto at = CurrentPath(object.fd);
    if (!at) {
      error = ERROR_ACCESS_DENIED;
      return std::nullopt;
    }
    split = SplitPath(fs::path(*at).parent_path() / name);
  } else {
    split = SplitPath(name, folder_fd);
  }
  error = ERROR_PATH_NOT_FOUND;
  return split;
}

BOOL RenameByHandle(HANDLE file, const void* info, DWORD size) {
  auto object = LookupFile(file);
  if (!object || Faulted("SetFileInformationByHandle:FileRenameInfo", object->path)) return FALSE;
  if (!info || size != sizeof(FILE_RENAME_INFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Renaming needs DELETE access on the handle.
  if (!(object->access & DELETE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto& rename = *static_cast<const FILE_RENAME_INFO*>(info);
  DWORD error = ERROR_SUCCESS;
  const auto place = NewPlaceOf(rename, *object, error);
  if (place) {
    // The new place's folder stays open through RenameEntryOf and is closed when this block ends.
    FolderDescriptor folder(place->folder_fd);
    error = RenameEntryOf(*object, {place->folder_fd, place->folder_path, place->name}, rename.ReplaceIfExists != 0);
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

// The names in the folder of `fd` ("." and ".." left out), read from its start through the
// handle's own descriptor; nullopt when it cannot be read.
std::optional<std::vector<std::string>> NamesIn(int fd) {
  // Rewinding first makes every listing start at the folder's first entry, whatever an earlier
  // listing left behind.
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  std::vector<std::string> names;
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t length = ::getdents64(fd, buffer, sizeof buffer);
    if (length < 0) return std::nullopt;
    if (length == 0) return names;
    // Records are packed, each d_reclen bytes long, within the bytes returned; a large folder
    // takes several rounds of the 32 KiB buffer.
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      at += entry->d_reclen;
    }
  }
}

BOOL StandardInfoOf(HANDLE file, void* info, DWORD size) {
  auto object = LookupFile(file);
  if (!object || Faulted("GetFileInformationByHandleEx:FileStandardInfo", object->path)) return FALSE;
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (size != sizeof(FILE_STANDARD_INFO)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  struct stat now {};
  ::fstat(object->fd, &now);
  auto* standard = static_cast<FILE_STANDARD_INFO*>(info);
  *standard = {};
  const bool folder = S_ISDIR(now.st_mode);
  // A folder reports no data; the allocation size counts st_blocks, which are 512-byte units, so 8
  // blocks give 4096.
  standard->EndOfFile = folder ? 0 : static_cast<std::int64_t>(now.st_size);
  standard->AllocationSize = static_cast<std::int64_t>(now.st_blocks) * 512;
  standard->NumberOfLinks = static_cast<DWORD>(now.st_nlink);
  // An entry that has lost its last name (link count 0) is pending deletion, as is one marked
  // while this handle is recorded.
  standard->DeletePending = now.st_nlink == 0 || (object->recorded && IsMarkedForDeletion(now));
  standard->Directory = folder;
  return TRUE;
}

bool ReadOnlyNow(const FileObject& object) {
  struct stat now {};
  return ::fstat(object.fd, &now) == 0 && S_ISREG(now.st_mode) && !(now.st_mode & S_IWUSR);
}

// FileBasicInfo: the read-only attribute of a file set or cleared (the only attribute the host
// keeps; times are not set).
BOOL SetBasicInfo(HANDLE file, const void* info, DWORD size) {
  auto object = LookupFile(file);
  if (!object || Faulted("SetFileInformationByHandle:FileBasicInfo", object->path)) return FALSE;
  if (!info || size != sizeof(FILE_BASIC_INFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(object->access & FILE_WRITE_ATTRIBUTES)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const DWORD attributes = static_cast<const FILE_BASIC_INFO*>(info)->FileAttributes;
  struct stat now {};
  // A zero FileAttributes asks for no change, and anything but a regular file keeps its mode; both
  // succeed without touching the entry.
  if (attributes == 0 || ::fstat(object->fd, &now) != 0 || !S_ISREG(now.st_mode)) return TRUE;
  // READONLY clears only the owner's write bit, and its absence sets that bit: 0644 becomes 0444
  // and 0444 becomes 0644. 07777 drops the file-type bits before fchmod.
  const mode_t mode = attributes & FILE_ATTRIBUTE_READONLY ? now.st_mode & ~S_IWUSR : now.st_mode | S_IWUSR;
  if (::fchmod(object->fd, mode & 07777) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

// The disposition a FileDispositionInfo or FileDispositionInfoEx asks for; nullopt for a wrong
// size or a class or flag the host's Windows or the entry's volume does not take.
struct Disposition {
  bool remove = false;
  Deletion deletion = Deletion::kMark;
  bool ignore_readonly = false;
};
// FileDispositionInfo carries only delete or not; the Ex form adds POSIX deletion and ignoring
// READONLY. An unknown flag, or one DispositionFlagsTaken refuses, makes the request invalid.
std::optional<Disposition> DispositionOf(FILE_INFO_BY_HANDLE_CLASS info_class, const void* info, DWORD size,
                                        const FileObject& object) {
  if (info_class == FileDispositionInfo && size == sizeof(FILE_DISPOSITION_INFO)) {
    return Disposition{static_cast<const FILE_DISPOSITION_INFO*>(info)->DeleteFile != 0};
  }
  if (info_class != FileDispositionInfoEx || size != sizeof(FILE_DISPOSITION_INFO_EX)) return std::nullopt;
  constexpr DWORD kKnown =
      FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  const DWORD flags = static_cast<const FILE_DISPOSITION_INFO_EX*>(info)->Flags;
  if (flags & ~kKnown || !DispositionFlagsTaken(flags, object.real_path)) return std::nullopt;
  return Disposition{(flags & FILE_DISPOSITION_FLAG_DELETE) != 0,
                     flags & FILE_DISPOSITION_FLAG_POSIX_SEMANTICS ? Deletion::kNameWithThisHandle : Deletion::kMark,
                     (flags & FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE) != 0};
}

BOOL SetDisposition(HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, const void* info, DWORD size) {
  auto object = LookupFile(file);
  if (!object || Faulted("SetFileInformationByHandle", object->path)) return FALSE;
  const auto disposition = info ? DispositionOf(info_class, info, size, *object) : std::nullopt;
  if (!disposition) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(object->access & DELETE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // When neither deleting nor clearing a recorded mark, there is nothing to do and the call
  // succeeds.
  DWORD error = ERROR_SUCCESS;
  if (disposition->remove) {
    // A read-only attribute cleared through a handle since the open no longer keeps it.
    error = DeleteEntryOf(*object, disposition->deletion, disposition->ignore_readonly || !ReadOnlyNow(*object));
  } else if (object->recorded) {  // the mark cleared, while the name is there
    // Clearing the mark fails with 5 once the entry is deleted through a handle, has lost its last
    // name, or its mark cannot be cleared.
    struct stat now {};
    if (object->deleted || ::fstat(object->fd, &now) != 0 || now.st_nlink == 0 || !ClearDeletionMark(object->fd)) {
      error = ERROR_ACCESS_DENIED;
    }
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HANDLE CreateFileW(const std::wstring& path, DWORD access, DWORD share_mode, DWORD creation_disposition,
                   DWORD flags_and_attributes) {
  const std::string native = ToUtf8(path);
  // The fault check runs before any validation and passes access and disposition, so recording
  // rules can log them.
  if (auto fault = TakeFault("CreateFileW", native, {access, creation_disposition})) {
    SetLastError(static_cast<DWORD>(*fault));
    return INVALID_HANDLE_VALUE;
  }
  constexpr DWORD kKnownFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL;
  OpenRequest request;
  // Only CREATE_NEW, CREATE_ALWAYS and OPEN_EXISTING are taken. CREATE_ALWAYS empties an existing
  // file or makes a new one.
  switch (creation_disposition) {
    case CREATE_NEW: request.create = true, request.open_existing = false; break;
    case CREATE_ALWAYS: request.create = true, request.truncate = true; break;
    case OPEN_EXISTING: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  // Only FILE_FLAG_BACKUP_SEMANTICS, FILE_FLAG_OPEN_REPARSE_POINT and FILE_ATTRIBUTE_NORMAL may be
  // set, and the path may not be empty.
  if (flags_and_attributes & ~kKnownFlags || native.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto split = SplitPath(native);
  if (!split) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The parent folder stays open for the whole open and is closed on return.
  FolderDescriptor folder(split->folder_fd);
  FillRequest(*split, native, access, share_mode, request);
  // Without backup semantics a folder cannot be opened: Admit answers 5.
  request.folders_allowed = flags_and_attributes & FILE_FLAG_BACKUP_SEMANTICS;
  request.link_itself = flags_and_attributes & FILE_FLAG_OPEN_REPARSE_POINT;
  return Answer(Open(request));
}

NTSTATUS NtCreateFile(HANDLE* file, DWORD desired_access, const OBJECT_ATTRIBUTES& object, DWORD share_access,
                      DWORD create_disposition, DWORD create_options) {
  *file = INVALID_HANDLE_VALUE;
  // *file was set invalid before anything else, so each early return leaves it invalid.
  // Backslashes become slashes before the name is used.
  std::string name = ToUtf8(object.ObjectName);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  std::shared_ptr<FileObject> root;
  if (object.RootDirectory) {
    root = LookupHandleAs<FileObject>(object.RootDirectory);
    if (!root || !S_ISDIR(root->info.st_mode)) return STATUS_INVALID_HANDLE;
  }
  // Faults and recordings see the name joined to the root handle's path: root "/w" and name "a/b"
  // give "/w/a/b".
  const std::string target = root ? root->path + "/" + name : name;
  if (auto fault = TakeFault("NtCreateFile", target, {desired_access, create_disposition})) return static_cast<NTSTATUS>(*fault);
  constexpr DWORD kKnownOptions = FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE |
                                  FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT;
  const bool folder_and_file = (create_options & FILE_DIRECTORY_FILE) && (create_options & FILE_NON_DIRECTORY_FILE);
  // FILE_DIRECTORY_FILE together with FILE_NON_DIRECTORY_FILE is refused, and only FILE_OPEN,
  // FILE_CREATE and FILE_OPEN_IF pass as dispositions.
  if ((create_options & ~kKnownOptions) || folder_and_file || create_disposition < FILE_OPEN ||
      create_disposition > FILE_OPEN_IF || name.empty()) {
    return STATUS_INVALID_PARAMETER;
  }
  if (root) {
    // Below a root the name must be relative and may not contain "." or "..".
    if (name.front() == '/') return STATUS_OBJECT_NAME_INVALID;
    for (const auto& part : fs::path(name)) {
      if (part == "." || part == "..") return STATUS_OBJECT_NAME_INVALID;
    }
  }
  OpenRequest request;
  // A name right below the root: its folder is the root's anchor (no second look at the folder).
  auto anchor = root && S_ISDIR(root->info.st_mode) && name.find('/') == std::string::npos ? root->Anchor() : nullptr;
  std::optional<Split> split;
  if (anchor) {
    // folder_fd is -1 so that FolderDescriptor leaves the anchor's descriptor open; the request
    // takes anchor->fd below. When OwnUid() is 0 the anchor's stored path is used, otherwise the
    // folder's current path.
    split = Split{-1, OwnUid() == 0 ? anchor->path : CurrentPath(anchor->fd).value_or(anchor->path), name};
  } else {
    split = SplitPath(name, root ? root->fd : AT_FDCWD);
    if (!split) return STATUS_OBJECT_PATH_NOT_FOUND;
  }
  FolderDescriptor folder(split->folder_fd);
  FillRequest(*split, target, desired_access, share_access, request);
  if (anchor) request.folder_fd = anchor->fd;
  request.anchor = std::move(anchor);
  // FILE_OPEN only opens, FILE_CREATE only creates, and FILE_OPEN_IF does either.
  request.create = create_disposition != FILE_OPEN;
  request.open_existing = create_disposition != FILE_CREATE;
  request.folders_allowed = !(create_options & FILE_NON_DIRECTORY_FILE);
  request.link_itself = create_options & FILE_OPEN_REPARSE_POINT;
  request.must_be_folder = create_options & FILE_DIRECTORY_FILE;
  request.must_not_be_folder = create_options & FILE_NON_DIRECTORY_FILE;
  request.descriptor = object.Descriptor;
  Opened opened = Open(request);
  // What is in the way of FILE_CREATE collides, whatever it is.
  if (opened.error == ERROR_FILE_EXISTS || opened.error == ERROR_ALREADY_EXISTS) return STATUS_OBJECT_NAME_COLLISION;
  // A refused open of a folder asked for as a non-folder reports STATUS_FILE_IS_A_DIRECTORY;
  // `folder` still holds the parent open here, so request.folder_fd is valid.
  if (opened.error == ERROR_ACCESS_DENIED && request.must_not_be_folder && LeadsToFolderAt(request.folder_fd, request.name)) {
    return STATUS_FILE_IS_A_DIRECTORY;
  }
  *file = opened.handle;
  return StatusOf(opened.error);
}

// Statuses not listed become ERROR_MR_MID_NOT_FOUND.
DWORD RtlNtStatusToDosError(NTSTATUS status) {
  switch (status) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_INVALID_HANDLE: return ERROR_INVALID_HANDLE;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_ACCESS_DENIED:
    case STATUS_FILE_IS_A_DIRECTORY: return ERROR_ACCESS_DENIED;
    case STATUS_OBJECT_NAME_INVALID: return ERROR_INVALID_NAME;
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case STATUS_OBJECT_NAME_COLLISION: return ERROR_ALREADY_EXISTS;
    case STATUS_OBJECT_PATH_NOT_FOUND: return ERROR_PATH_NOT_FOUND;
    case STATUS_SHARING_VIOLATION: return ERROR_SHARING_VIOLATION;
    case STATUS_DIRECTORY_NOT_EMPTY: return ERROR_DIR_NOT_EMPTY;
    case STATUS_NOT_A_DIRECTORY: return ERROR_DIRECTORY_INVALID;
    case STATUS_NOT_IMPLEMENTED: return 1;  // ERROR_INVALID_FUNCTION
    case STATUS_NO_MORE_FILES: return ERROR_NO_MORE_FILES;
    default: return ERROR_MR_MID_NOT_FOUND;
  }
}

BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, void* info, DWORD size) {
  if (info_class == FileStandardInfo) return StandardInfoOf(file, info, size);
  auto object = LookupFile(file);
  if (!object || Faulted("GetFileInformationByHandleEx:FileAttributeTagInfo", object->path)) return FALSE;
  if (info_class != FileAttributeTagInfo || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (size != sizeof(FILE_ATTRIBUTE_TAG_INFO)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  // The entry itself as it was at the open; a link's target by its current place.
  auto* tag_info = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(info);
  const struct stat& itself = object->info;
  *tag_info = {};
  // A link opened itself reports REPARSE_POINT plus DIRECTORY or ARCHIVE, by what its current path
  // leads to now; a dangling link gives ARCHIVE.
  if (S_ISLNK(itself.st_mode)) {
    const auto at = CurrentPath(object->fd);
    struct stat target {};
    const bool folder = at && ::stat(at->c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    tag_info->FileAttributes = FILE_ATTRIBUTE_REPARSE_POINT | (folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
    tag_info->ReparseTag = at && IsJunction(*at) ? IO_REPARSE_TAG_MOUNT_POINT : IO_REPARSE_TAG_SYMLINK;
    return TRUE;
  }
  tag_info->FileAttributes = S_ISDIR(itself.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(itself.st_mode & S_IWUSR)) tag_info->FileAttributes |= FILE_ATTRIBUTE_READONLY;
  return TRUE;
}

BOOL GetFileInformationByHandleEx(HANDLE folder, FILE_INFO_BY_HANDLE_CLASS info_class,
                                  std::vector<FILE_FULL_DIR_INFO>* entries) {
  auto object = LookupFile(folder);
  if (!object || Faulted("GetFileInformationByHandleEx:FileFullDirectoryInfo", object->path)) return FALSE;
  const bool restart = info_class == FileFullDirectoryRestartInfo;
  if ((!restart && info_class != FileFullDirectoryInfo) || !entries ||
      !(S_ISDIR(object->info.st_mode) || S_ISLNK(object->info.st_mode))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(object->access & FILE_LIST_DIRECTORY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  entries->clear();
  // A listing is given once: the first call returns every entry, and later calls fail with
  // ERROR_NO_MORE_FILES until the restart class is used.
  if (object->listed && !restart) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  object->listed = true;
  auto describe = [&](int folder_fd, const std::string& name) {
    FILE_FULL_DIR_INFO entry;
    entry.FileName = FromUtf8(name);
    struct stat info {};
    // An entry gone between reading the names and describing them is reported as ARCHIVE with
    // zeroed time and size.
    entry.FileAttributes = AttributesAt(folder_fd, name.c_str(), &info).value_or(FILE_ATTRIBUTE_ARCHIVE);
    entry.LastWriteTime = ToFileTime(info.st_mtim);
    entry.EndOfFile = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
    if (entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) entry.ReparseTag = ReparseTagAt(folder_fd, name);
    entries->push_back(std::move(entry));
  };
  if (S_ISLNK(object->info.st_mode)) {  // a link opened itself holds nothing
    for (const char* dot : {".", ".."}) {
      FILE_FULL_DIR_INFO entry;
      entry.FileName = FromUtf8(dot);
      entry.FileAttributes = FILE_ATTRIBUTE_DIRECTORY;
      entries->push_back(entry);
    }
    return TRUE;
  }
  const auto names = NamesIn(object->fd);
  if (!names) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // "." and ".." come first, then the names in the order getdents64 gives them.
  describe(object->fd, ".");
  describe(object->fd, "..");
  for (const auto& name : *names) describe(object->fd, name);
  return TRUE;
}

NTSTATUS NtQueryDirectoryFile(HANDLE folder, DWORD information_class, std::vector<std::wstring>* names,
                              BOOLEAN restart_scan) {
  auto object = LookupHandleAs<FileObject>(folder);
  if (!object) return STATUS_INVALID_HANDLE;
  if (auto fault = TakeFault("NtQueryDirectoryFile", object->path)) return static_cast<NTSTATUS>(*fault);
  if (information_class != FileNamesInformation || !names ||
      !(S_ISDIR(object->info.st_mode) || S_ISLNK(object->info.st_mode))) {
    return STATUS_INVALID_PARAMETER;
  }
  if (!(object->access & FILE_LIST_DIRECTORY)) return STATUS_ACCESS_DENIED;
  names->clear();
  // The same one-shot rule as the full listing: names come as ".", "..", then in getdents64 order.
  if (object->listed && !restart_scan) return STATUS_NO_MORE_FILES;
  object->listed = true;
  *names = {L".", L".."};
  if (S_ISLNK(object->info.st_mode)) return STATUS_SUCCESS;  // a link opened itself holds nothing
  const auto found = NamesIn(object->fd);
  if (!found) return STATUS_ACCESS_DENIED;
  for (const auto& name : *found) names->push_back(FromUtf8(name));
  return STATUS_SUCCESS;
}

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, const void* info, DWORD size) {
  // Any other class goes to SetDisposition, which refuses a class that is not a disposition with
  // 87.
  if (info_class == FileRenameInfo) return RenameByHandle(file, info, size);
  if (info_class == FileBasicInfo) return SetBasicInfo(file, info, size);
  return SetDisposition(file, info_class, info, size);
}

std::optional<EntrySecurity> GetSecurityInfo(HANDLE handle) {
  auto object = LookupFile(handle);
  if (!object || Faulted("GetSecurityInfo", object->path)) return std::nullopt;
  if (!(object->access & READ_CONTROL)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  struct stat info {};
  ::fstat(object->fd, &info);
  EntrySecurity security;
  // exists turns false once the entry has lost its last name.
  security.exists = info.st_nlink > 0;
  security.owned_by_administrator = info.st_uid == 0;
  security.writable_by_others = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  security.owner = OwnerName(info.st_uid);
  const auto at = CurrentPath(object->fd);
  security.protected_rights = at && HasProtectedRights(*at);
  // Without a current path the owner's name is used, or an empty string when the owner is root.
  security.changeable_by = at ? ChangeableBy(*at, info.st_uid) : info.st_uid ? OwnerName(info.st_uid) : L"";
  security.users_may_create = at && S_ISDIR(info.st_mode) && UsersMayCreateIn(*at);
  return security;
}

DWORD SetSecurityInfo(HANDLE folder) {
  auto object = LookupFile(folder);
  if (!object) return ERROR_INVALID_HANDLE;
  if (auto fault = TakeFault("SetSecurityInfo", object->path)) return static_cast<DWORD>(*fault);
  // Both WRITE_DAC and WRITE_OWNER are needed, and only when OwnUid() is 0; a handle on anything
  // but a folder gets 267.
  if ((object->access & (WRITE_DAC | WRITE_OWNER)) != (WRITE_DAC | WRITE_OWNER) || OwnUid() != 0) {
    return ERROR_ACCESS_DENIED;
  }
  struct stat info {};
  if (::fstat(object->fd, &info) != 0 || !S_ISDIR(info.st_mode)) return ERROR_DIRECTORY_INVALID;
  return ProtectFolder(object->fd) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

DWORD GetFinalPathNameByHandleW(HANDLE file, std::wstring* path) {
  auto object = LookupFile(file);
  if (!object || Faulted("GetFinalPathNameByHandleW", object->path)) return 0;
  const auto at = CurrentPath(object->fd);
  if (!at) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  *path = FromUtf8(*at);
  // Returns the length in characters of the path the handle reaches now, which follows renames;
  // when no path can be found it returns 0 with error 2.
  return static_cast<DWORD>(path->size());
}

}  // namespace winhost
