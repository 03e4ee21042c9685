#include "winhost/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cwctype>
#include <string_view>

#include "access-rights.h"
#include "file-entries.h"
#include "file-objects.h"
#include "open-records.h"
#include "schema.h"
#include "table-changes.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-io.h"
#include "winhost/handles.h"
#include "winhost/identity.h"
#include "winhost/process.h"
#include "winhost/text.h"

namespace winhost {
namespace fs = std::filesystem;
namespace {

DWORD FromErrorCode(const std::error_code& error) {
  switch (error.value()) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOTEMPTY:
    case EEXIST: return ERROR_DIR_NOT_EMPTY;
    default: return ERROR_ACCESS_DENIED;
  }
}

bool PlainWildcardMatch(const std::wstring& mask, const std::wstring& name) {
  // Classic two-pointer match with backtracking on the last star.
  size_t m = 0, n = 0, star = std::wstring::npos, mark = 0;
  auto same = [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); };
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == L'?' || same(mask[m], name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == L'*') {
      star = m++;
      mark = n;
    } else if (star != std::wstring::npos) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == L'*') ++m;
  return m == mask.size();
}

// Windows' rule on top: a mask ending in ".*" also matches names without that extension, so
// "*.*" matches every name and "setup.*" matches "setup".
bool WildcardMatch(const std::wstring& mask, const std::wstring& name) {
  if (PlainWildcardMatch(mask, name)) return true;
  return mask.size() >= 2 && mask.compare(mask.size() - 2, 2, L".*") == 0 &&
         PlainWildcardMatch(mask.substr(0, mask.size() - 2), name);
}

class FindObject : public HandleObject {
 public:
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
};

WIN32_FIND_DATAW Describe(const fs::path& path, const std::wstring& name) {
  WIN32_FIND_DATAW data;
  data.cFileName = name;
  struct stat info {};
  data.dwFileAttributes = EntryAttributes(path.string(), &info).value_or(FILE_ATTRIBUTE_ARCHIVE);
  data.ftLastWriteTime = ToFileTime(info.st_mtim);
  data.ftLastAccessTime = ToFileTime(info.st_atim);
  data.ftCreationTime = ToFileTime(info.st_ctim);
  auto size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  return data;
}

std::string Normal(const fs::path& path) { return fs::absolute(path).lexically_normal().string(); }

// The standard library's own wide conversions of paths follow the C locale and throw on
// non-ASCII text; host paths are UTF-8.
fs::path Native(const std::wstring& path) { return fs::path(ToUtf8(path)); }

}  // namespace

HANDLE FindFirstFileW(const std::wstring& pattern, WIN32_FIND_DATAW* data) {
  if (auto fault = TakeFault("FindFirstFileW", ToUtf8(pattern))) {
    SetLastError(static_cast<DWORD>(*fault));
    return INVALID_HANDLE_VALUE;
  }
  auto split = pattern.find_last_of(L"/\\");
  fs::path folder = split == std::wstring::npos ? fs::path(".") : Native(pattern.substr(0, split));
  std::wstring mask = split == std::wstring::npos ? pattern : pattern.substr(split + 1);
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FindObject>();
  for (const wchar_t* dot : {L".", L".."}) {
    if (WildcardMatch(mask, dot)) object->entries.push_back(Describe(folder / ToPath(dot), dot));
  }
  fs::directory_iterator it(folder, error);
  if (error) {
    SetLastError(FromErrorCode(error));
    return INVALID_HANDLE_VALUE;
  }
  for (const auto& entry : it) {
    auto name = FromUtf8(entry.path().filename().string());
    if (WildcardMatch(mask, name)) object->entries.push_back(Describe(entry.path(), name));
  }
  if (object->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = object->entries[0];
  object->next = 1;
  return RegisterHandle(object);
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  auto object = LookupHandleAs<FindObject>(find);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->next >= object->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = object->entries[object->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) { return CloseHandle(find); }

void LockPath(const fs::path& path) {
  HostDatabase().Prepare("INSERT OR IGNORE INTO locked_paths(path) VALUES(?)").Bind(1, Normal(path)).Run();
  NoteTablesChanged();
}

void UnlockPath(const fs::path& path) {
  HostDatabase().Prepare("DELETE FROM locked_paths WHERE path = ?").Bind(1, Normal(path)).Run();
  NoteTablesChanged();
}

bool AnyLockedBelow(const std::string& folder) {
  if (!AnyLockedPaths()) return false;
  auto st = HostDatabase().Prepare("SELECT 1 FROM locked_paths WHERE path LIKE ? ESCAPE '\\' LIMIT 1");
  std::string prefix;
  for (char c : Normal(folder) + "/") {
    if (c == '%' || c == '_' || c == '\\') prefix.push_back('\\');
    prefix.push_back(c);
  }
  st.Bind(1, prefix + "%");
  return st.Step();
}

bool IsLocked(const std::string& path) {
  if (!AnyLockedPaths()) return false;
  auto& st = HostDatabase().Cached("SELECT 1 FROM locked_paths WHERE path = ?");
  st.Bind(1, Normal(path));
  const bool locked = st.Step();
  st.Reset();
  return locked;
}

FILETIME ToFileTime(const timespec& time) {
  const auto units = (static_cast<std::int64_t>(time.tv_sec) + 11644473600LL) * 10000000LL + time.tv_nsec / 100;
  return {static_cast<DWORD>(units & 0xFFFFFFFF), static_cast<DWORD>(static_cast<std::uint64_t>(units) >> 32)};
}

namespace {

// What a single-entry removal needs to know before it acts, from one look at the disk and one read
// of the host database (a removal is made once for every entry of a tree, so each look counts).
struct EntryToRemove {
  struct stat info {};  // the entry itself, links not followed
  bool locked = false;  // another program has it open (LockPath)
};

// Empty with the last error set when a fault is injected for `operation` or nothing is there: 2,
// or 3 when a folder on the way is missing.
std::optional<EntryToRemove> LookAtEntry(const char* operation, const std::string& path) {
  EntryToRemove entry;
  bool fault_rule = false;
  if (AnyFaultRules() || AnyLockedPaths()) {
    auto& st = HostDatabase().Cached(
        "SELECT EXISTS(SELECT 1 FROM faults WHERE op = ?1 OR (op = '*' AND record = 1)), EXISTS(SELECT 1 FROM locked_paths WHERE path = ?2)");
    st.Bind(1, std::string(operation)).Bind(2, Normal(path));
    if (st.Step()) {
      fault_rule = st.Int(0) != 0;
      entry.locked = st.Int(1) != 0;
    }
    st.Reset();
  }
  if (auto fault = fault_rule ? TakeFault(operation, path) : std::nullopt) {
    SetLastError(static_cast<DWORD>(*fault));
    return std::nullopt;
  }
  if (::lstat(path.c_str(), &entry.info) == 0) return entry;
  std::error_code error;
  const bool in_a_folder = errno == ENOENT && fs::is_directory(fs::path(path).parent_path(), error);
  SetLastError(in_a_folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  return std::nullopt;
}

// Whether a link leads to a folder: a link to a folder is removed as a folder, as on Windows.
bool LeadsToFolder(const std::string& link) {
  struct stat target {};
  return ::stat(link.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

BOOL Removed(int result) {
  if (result == 0) return TRUE;
  SetLastError(FromErrorCode(std::error_code(errno, std::generic_category())));
  return FALSE;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether an open, of any process, keeps the entry at `path` from going: Windows opens it for
// deletion sharing everything.
bool HeldAgainstDeletion(const std::string& path, const struct stat& entry, bool locked) {
  if ((locked && ClashesWithLock(DELETE, kShareAll)) || ClashesWithOwnOpens(entry, DELETE, kShareAll)) return true;
  if (S_ISLNK(entry.st_mode)) return false;  // a link opened itself keeps no record
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now {};
  const bool clash = ::fstat(fd, &now) == 0 && now.st_dev == entry.st_dev && now.st_ino == entry.st_ino &&
                     OthersClash(fd, DELETE, kShareAll);
  ::close(fd);
  return clash;
}

BOOL Rename(const std::string& from, const std::string& to, bool replace) {
  struct stat source {}, target {};
  if (::lstat(from.c_str(), &source) != 0) {
    std::error_code error;
    SetLastError(fs::is_directory(fs::path(from).parent_path(), error) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const bool target_exists = ::lstat(to.c_str(), &target) == 0;
  if (!MayDelete(from) || !MayCreateIn(fs::path(to).parent_path().string()) || (target_exists && !MayDelete(to))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (target_exists && (!replace || S_ISDIR(target.st_mode))) {
    SetLastError(replace ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  // What is open cannot move (32), nor a folder holding something open, a running program's file
  // too (5, as Windows answers there).
  std::error_code ignored;
  if (HeldAgainstDeletion(from, source, IsLocked(from)) ||
      (target_exists && HeldAgainstDeletion(to, target, IsLocked(to)))) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (S_ISDIR(source.st_mode) && AnyOpenBelow(fs::canonical(from, ignored).string())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (target_exists && IsRunningExecutable(to)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return TRUE;
  SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
  return FALSE;
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

DWORD RenameError(int error) {
  switch (error) {
    case EEXIST:
    case ENOTEMPTY: return ERROR_ALREADY_EXISTS;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_ACCESS_DENIED;
  }
}

// Whether the folder of a handle's descriptor `fd` holds any entry. Read through that descriptor
// from its start (as a listing through the handle is), not through one opened for the purpose:
// a walk asks this of every folder it removes.
// A folder that cannot be read counts as holding entries: it is never marked for deletion on a
// guess.
bool HoldsEntries(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return true;
  alignas(dirent64) char buffer[1024];
  for (;;) {
    const ssize_t length = ::getdents64(fd, buffer, sizeof buffer);
    if (length < 0) return true;
    if (length == 0) return false;
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return true;
      at += entry->d_reclen;
    }
  }
}

}  // namespace

bool IsPathInUse(const fs::path& path) { return IsLocked(path.string()) || IsRunningExecutable(path); }

BOOL DeleteFileW(const std::wstring& path) {
  const std::string native = ToUtf8(path);
  auto entry = LookAtEntry("DeleteFileW", native);
  if (!entry) return FALSE;
  if (!MayDelete(native)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const struct stat& info = entry->info;
  // Windows keeps a folder (a link to one included), a read-only file and a running program's
  // file from deletion. A program runs only from a file with an execute bit, which rules out
  // almost every file without looking at the processes.
  const bool folder = S_ISDIR(info.st_mode) || (S_ISLNK(info.st_mode) && LeadsToFolder(native));
  const bool protected_file = S_ISREG(info.st_mode) && (!(info.st_mode & S_IWUSR) ||
                                                        ((info.st_mode & 0111) && IsRunningExecutable(native)));
  if (folder || protected_file) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (HeldAgainstDeletion(native, info, entry->locked)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return Removed(::unlink(native.c_str()));
}

BOOL RemoveDirectoryW(const std::wstring& path) {
  const std::string native = ToUtf8(path);
  auto entry = LookAtEntry("RemoveDirectoryW", native);
  if (!entry) return FALSE;
  if (!MayDelete(native)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const struct stat& info = entry->info;
  // A link to a folder goes as the link alone, whatever the folder holds; a link to a file (or
  // to nothing) is no folder.
  if (S_ISLNK(info.st_mode)) {
    if (!LeadsToFolder(native)) {
      SetLastError(ERROR_DIRECTORY_INVALID);
      return FALSE;
    }
    if (entry->locked) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    return Removed(::unlink(native.c_str()));
  }
  if (!S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_DIRECTORY_INVALID);
    return FALSE;
  }
  if (entry->locked || ClashesWithOwnOpens(info, DELETE, kShareAll) || AnyLockedBelow(native)) {
    std::error_code error;
    SetLastError(fs::is_empty(native, error) ? ERROR_SHARING_VIOLATION : ERROR_DIR_NOT_EMPTY);
    return FALSE;
  }
  return Removed(::rmdir(native.c_str()));
}

DWORD DeleteEntryOf(FileObject& object, Deletion deletion, bool ignore_readonly) {
  const struct stat& now = object.info;  // what it is and its attributes, as at the open
  const bool file = S_ISREG(now.st_mode);
  const bool refused_read_only = file && !(now.st_mode & S_IWUSR) && !ignore_readonly;
  const bool may_run = file && (now.st_mode & 0111);
  // Other processes' handles that do not share deletion met this handle's own DELETE at their open.
  const bool held_here = ClashesWithOwnOpens(now, DELETE, kShareAll, &object);
  // Where the entry is now: a link goes by its name there, the rules kept by path (a running
  // program, another program's open) ask for it, and an entry already gone answers success before
  // any refusal. A recorded entry is marked through its handle, so most deletions need not look.
  std::unique_ptr<Place> place;
  if (!object.recorded || refused_read_only || may_run || held_here || AnyLockedPaths()) {
    place = PlaceOf(object, now);
    if (!place) return CurrentPath(object.fd) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  }
  if (refused_read_only || (may_run && IsRunningExecutable(place->path))) return ERROR_ACCESS_DENIED;
  if (held_here || (place && ClashesWithLock(DELETE, kShareAll) && IsLocked(place->path))) {
    return ERROR_SHARING_VIOLATION;
  }
  if (object.recorded) {
    if (S_ISDIR(now.st_mode) && HoldsEntries(object.fd)) return ERROR_DIR_NOT_EMPTY;
    struct stat marked {};
    // An entry without a name is gone already.
    if (!MarkForDeletion(object.fd, &marked)) return marked.st_nlink == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    // POSIX semantics: the name goes when this handle closes, however many others hold the entry.
    if (deletion == Deletion::kNameWithThisHandle) {
      object.deleting = true;
      object.other_names = !S_ISDIR(marked.st_mode) && marked.st_nlink > 1;
    }
    return ERROR_SUCCESS;
  }
  if (::unlinkat(place->folder_fd, place->name.c_str(), S_ISDIR(now.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    return errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ERROR_ACCESS_DENIED;
  }
  object.deleted = true;
  return ERROR_SUCCESS;
}

DWORD RenameEntryOf(const FileObject& object, const NewPlace& to, bool replace) {
  // Where the entry is now; the name there must still be this entry when it moves.
  struct stat info {};
  ::fstat(object.fd, &info);
  const auto at = CurrentPath(object.fd);
  if (!at) return ERROR_ACCESS_DENIED;  // deleted
  const fs::path place(*at);
  const int from_folder = ::open(place.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (from_folder < 0) return ERROR_ACCESS_DENIED;
  const std::string from_name = place.filename().string();
  const std::string to_path = to.folder_path + "/" + to.name;
  struct stat named {}, target {};
  const bool target_exists = ::fstatat(to.folder_fd, to.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  DWORD error = ERROR_SUCCESS;
  if (::fstatat(from_folder, from_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameEntry(named, info) ||
      (object.recorded && IsMarkedForDeletion(info))) {  // delete pending
    error = ERROR_ACCESS_DENIED;
  } else if (target_exists && SameEntry(target, info)) {
    error = ERROR_SUCCESS;  // its own name
  } else if (!MayCreateIn(to.folder_path) || (target_exists && !MayDelete(to_path))) {
    error = ERROR_ACCESS_DENIED;
  } else if (target_exists && !replace) {
    error = ERROR_ALREADY_EXISTS;
  } else if (target_exists && S_ISDIR(target.st_mode)) {
    error = ERROR_ACCESS_DENIED;
  } else if (ClashesWithOpens(info, object.recorded ? object.fd : -1, *at, DELETE, kShareAll, &object) ||
             (target_exists && HeldAgainstDeletion(to_path, target, IsLocked(to_path)))) {
    error = ERROR_SHARING_VIOLATION;
  } else if (S_ISDIR(info.st_mode) && AnyOpenBelow(*at)) {
    error = ERROR_ACCESS_DENIED;  // as Windows answers for a folder with an entry below open
  } else if (target_exists && S_ISREG(target.st_mode) && IsRunningExecutable(to_path)) {
    error = ERROR_ACCESS_DENIED;
  } else if (::renameat2(from_folder, from_name.c_str(), to.folder_fd, to.name.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0) {
    error = RenameError(errno);
  }
  ::close(from_folder);
  return error;
}

BOOL MoveFileExW(const std::wstring& existing, const wchar_t* new_name, DWORD flags) {
  if (auto fault = TakeFault("MoveFileExW", ToUtf8(existing))) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  const bool rename = new_name && *new_name;
  const bool at_reboot = (flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
  if (rename == at_reboot || (flags & ~(MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (rename) return Rename(ToUtf8(existing), ToUtf8(new_name), (flags & MOVEFILE_REPLACE_EXISTING) != 0);
  // Only an administrator may leave work for the restart.
  if (GetStandardUser()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  HostDatabase().Prepare("INSERT INTO pending_reboot(path) VALUES(?)").Bind(1, ToUtf8(existing)).Run();
  return TRUE;
}

std::vector<std::wstring> GetPendingRebootOperations() {
  std::vector<std::wstring> paths;
  auto st = HostDatabase().Prepare("SELECT path FROM pending_reboot ORDER BY seq");
  while (st.Step()) paths.push_back(FromUtf8(st.Text(0)));
  return paths;
}

BOOL CancelPendingRebootOperation(const std::wstring& path) {
  if (auto fault = TakeFault("CancelPendingRebootOperation", ToUtf8(path))) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  // The value lives in HKLM, which only an administrator may write.
  if (GetStandardUser()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  HostDatabase().Prepare("DELETE FROM pending_reboot WHERE path = ?").Bind(1, ToUtf8(path)).Run();
  NoteTablesChanged();
  return TRUE;
}

void RunPendingRebootOperations() {
  auto& db = HostDatabase();
  Transaction tx(db);
  for (const auto& path : GetPendingRebootOperations()) {
    std::error_code error;
    // A reboot ends every program: nothing is in use any more.
    if (fs::is_directory(fs::symlink_status(Native(path), error))) {
      if (fs::is_empty(Native(path), error)) fs::remove(Native(path), error);
    } else {
      fs::remove(Native(path), error);
    }
  }
  db.Exec("DELETE FROM pending_reboot; DELETE FROM locked_paths;");
  tx.Commit();
  NoteTablesChanged();
}

FILETIME ToFileTime(fs::file_time_type time) {
  auto system = std::chrono::file_clock::to_sys(time);
  auto units = std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count() / 100 +
               116444736000000000LL;
  return {static_cast<DWORD>(units & 0xFFFFFFFF), static_cast<DWORD>(static_cast<std::uint64_t>(units) >> 32)};
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time) {
  auto units = (static_cast<std::uint64_t>(file_time->dwHighDateTime) << 32) | file_time->dwLowDateTime;
  if (units >= 0x8000000000000000ULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto seconds = static_cast<std::int64_t>(units / 10000000ULL) - 11644473600LL;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  system_time->wYear = static_cast<WORD>(tm.tm_year + 1900);
  system_time->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  system_time->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  system_time->wDay = static_cast<WORD>(tm.tm_mday);
  system_time->wHour = static_cast<WORD>(tm.tm_hour);
  system_time->wMinute = static_cast<WORD>(tm.tm_min);
  system_time->wSecond = static_cast<WORD>(tm.tm_sec);
  system_time->wMilliseconds = static_cast<WORD>((units / 10000ULL) % 1000ULL);
  return TRUE;
}

BOOL GetFileLastWriteTime(const std::wstring& path, FILETIME* last_write) {
  if (auto fault = TakeFault("GetFileTime", ToUtf8(path))) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  std::error_code error;
  auto time = fs::last_write_time(Native(path), error);
  if (error) {
    SetLastError(FromErrorCode(error));
    return FALSE;
  }
  *last_write = ToFileTime(time);
  return TRUE;
}

}  // namespace winhost
