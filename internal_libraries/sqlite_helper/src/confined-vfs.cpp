#include "confined-vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "logging/logging.h"

namespace SqliteHelper {
namespace {

constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

std::mutex allowed_mutex;
// Each database allowed, with the bound of its files.
std::multimap<std::string, std::uint64_t>& AllowedDatabases() {
  static std::multimap<std::string, std::uint64_t> databases;
  return databases;
}

sqlite3_vfs* RealVfs() { return sqlite3_vfs_find(nullptr); }

// The bound of a database allowed, or of one of the files SQLite keeps beside it under its name;
// nothing for any other file. A file of no name is one of SQLite's own temporary files.
std::optional<std::uint64_t> AllowedBound(const char* name) {
  if (!name) return kUnbounded;
  const std::string file = name;
  std::lock_guard lock(allowed_mutex);
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string_view side = suffix;
    if (file.size() < side.size() || file.compare(file.size() - side.size(), side.size(), side) != 0) continue;
    const auto [first, last] = AllowedDatabases().equal_range(file.substr(0, file.size() - side.size()));
    if (first == last) continue;
    return std::min_element(first, last, [](const auto& a, const auto& b) { return a.second < b.second; })->second;
  }
  return std::nullopt;
}

bool IsAllowed(const char* name) { return AllowedBound(name).has_value(); }

// A file of the real file system behind, and the size it may grow to; the real file's own state
// follows this one in the memory SQLite gives (szOsFile counts both).
struct BoundedFile {
  sqlite3_file base;
  std::uint64_t max_bytes;
  const char* name;  // valid until the file is closed

  sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  static BoundedFile* Of(sqlite3_file* file) { return reinterpret_cast<BoundedFile*>(file); }
  static sqlite3_file* RealOf(sqlite3_file* file) { return Of(file)->Real(); }
};
static_assert(sizeof(BoundedFile) % alignof(sqlite3_int64) == 0);  // the real file's state aligned as SQLite's

// A write or truncation that would leave the file past its bound: SQLite takes it for a full disk.
bool PastBound(sqlite3_file* file, sqlite3_int64 size) {
  BoundedFile* bounded = BoundedFile::Of(file);
  if (size < 0 || static_cast<std::uint64_t>(size) <= bounded->max_bytes) return false;
  LOG_WARN("sqlite refused to grow a file past its bound. path={}. size={}. bound={}",
           bounded->name ? bounded->name : "(temporary)", size, bounded->max_bytes);
  return true;
}

int BoundedWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  if (PastBound(file, offset + amount)) return SQLITE_FULL;
  sqlite3_file* real = BoundedFile::RealOf(file);
  return real->pMethods->xWrite(real, data, amount, offset);
}

int BoundedTruncate(sqlite3_file* file, sqlite3_int64 size) {
  if (PastBound(file, size)) return SQLITE_FULL;
  sqlite3_file* real = BoundedFile::RealOf(file);
  return real->pMethods->xTruncate(real, size);
}

int BoundedFileControl(sqlite3_file* file, int operation, void* argument) {
  // A hint to make room past the bound is not taken: the write that follows is refused.
  if (operation == SQLITE_FCNTL_SIZE_HINT &&
      static_cast<std::uint64_t>(*static_cast<sqlite3_int64*>(argument)) > BoundedFile::Of(file)->max_bytes) {
    return SQLITE_OK;
  }
  sqlite3_file* real = BoundedFile::RealOf(file);
  return real->pMethods->xFileControl(real, operation, argument);
}

// The real file's method `method`, called with the real file in place of this one.
template <auto method, typename... Args>
int Forward(sqlite3_file* file, Args... args) {
  sqlite3_file* real = BoundedFile::RealOf(file);
  return (real->pMethods->*method)(real, args...);
}

void ForwardShmBarrier(sqlite3_file* file) {
  sqlite3_file* real = BoundedFile::RealOf(file);
  real->pMethods->xShmBarrier(real);
}

constexpr sqlite3_io_methods kBoundedMethods = {
    3,
    Forward<&sqlite3_io_methods::xClose>,
    Forward<&sqlite3_io_methods::xRead, void*, int, sqlite3_int64>,
    BoundedWrite,
    BoundedTruncate,
    Forward<&sqlite3_io_methods::xSync, int>,
    Forward<&sqlite3_io_methods::xFileSize, sqlite3_int64*>,
    Forward<&sqlite3_io_methods::xLock, int>,
    Forward<&sqlite3_io_methods::xUnlock, int>,
    Forward<&sqlite3_io_methods::xCheckReservedLock, int*>,
    BoundedFileControl,
    Forward<&sqlite3_io_methods::xSectorSize>,
    Forward<&sqlite3_io_methods::xDeviceCharacteristics>,
    Forward<&sqlite3_io_methods::xShmMap, int, int, int, void volatile**>,
    Forward<&sqlite3_io_methods::xShmLock, int, int, int>,
    ForwardShmBarrier,
    Forward<&sqlite3_io_methods::xShmUnmap, int>,
    Forward<&sqlite3_io_methods::xFetch, sqlite3_int64, int, void**>,
    Forward<&sqlite3_io_methods::xUnfetch, sqlite3_int64, void*>,
};

void LogRefused(const char* what, const char* name) {
  LOG_WARN("sqlite refused a file outside its database. operation={}. path={}", what, name);
}

int ConfinedOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  file->pMethods = nullptr;
  const auto bound = AllowedBound(name);
  if (!bound) {
    LogRefused("open", name);
    return SQLITE_CANTOPEN;
  }
  BoundedFile* bounded = BoundedFile::Of(file);
  sqlite3_file* real = bounded->Real();
  real->pMethods = nullptr;
  const int result = RealVfs()->xOpen(RealVfs(), name, real, flags, out_flags);
  if (result != SQLITE_OK) {
    if (real->pMethods) real->pMethods->xClose(real);
    return result;
  }
  bounded->max_bytes = *bound;
  bounded->name = name;
  bounded->base.pMethods = &kBoundedMethods;
  return SQLITE_OK;
}

int ConfinedDelete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (!IsAllowed(name)) {
    LogRefused("delete", name);
    return SQLITE_IOERR_DELETE;
  }
  return RealVfs()->xDelete(RealVfs(), name, sync_dir);
}

// A file outside does not exist: a journal naming a super-journal is then one whose transaction
// committed, as SQLite takes it when that super-journal is gone.
int ConfinedAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
  if (!IsAllowed(name)) {
    LogRefused("access", name);
    *result = 0;
    return SQLITE_OK;
  }
  return RealVfs()->xAccess(RealVfs(), name, flags, result);
}

sqlite3_vfs* MakeConfinedVfs() {
  static sqlite3_vfs confined = [] {
    sqlite3_vfs vfs = *RealVfs();  // the rest as the real one does it, its own data included
    vfs.pNext = nullptr;
    vfs.szOsFile = static_cast<int>(sizeof(BoundedFile)) + vfs.szOsFile;
    vfs.zName = "gw-confined";
    vfs.xOpen = ConfinedOpen;
    vfs.xDelete = ConfinedDelete;
    vfs.xAccess = ConfinedAccess;
    return vfs;
  }();
  if (sqlite3_vfs_register(&confined, 0) != SQLITE_OK) throw std::runtime_error("failed to register sqlite vfs");
  return &confined;
}

}  // namespace

const char* ConfinedVfsName() {
  static const char* name = MakeConfinedVfs()->zName;
  return name;
}

std::string FullPathname(const std::string& path) {
  sqlite3_vfs* real = RealVfs();
  std::vector<char> full(static_cast<std::size_t>(real->mxPathname) + 1);
  if (real->xFullPathname(real, path.c_str(), static_cast<int>(full.size()), full.data()) != SQLITE_OK) {
    throw std::runtime_error("no full name for " + path);
  }
  return full.data();
}

void Allow(const std::string& database, std::uint64_t max_file_bytes) {
  std::lock_guard lock(allowed_mutex);
  AllowedDatabases().emplace(database, max_file_bytes);
}

void Disallow(const std::string& database, std::uint64_t max_file_bytes) {
  std::lock_guard lock(allowed_mutex);
  const auto [first, last] = AllowedDatabases().equal_range(database);
  const auto at = std::find_if(first, last, [max_file_bytes](const auto& entry) { return entry.second == max_file_bytes; });
  if (at != last) AllowedDatabases().erase(at);
}

}  // namespace SqliteHelper
