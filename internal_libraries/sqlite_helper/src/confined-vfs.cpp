#include "confined-vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "logging/logging.h"

namespace SqliteHelper {
namespace {

std::mutex allowed_mutex;
std::multiset<std::string>& AllowedDatabases() {
  static std::multiset<std::string> databases;
  return databases;
}

sqlite3_vfs* RealVfs() { return sqlite3_vfs_find(nullptr); }

// A database allowed, or one of the files SQLite keeps beside it under its name; a file of no name
// is one of SQLite's own temporary files.
bool IsAllowed(const char* name) {
  if (!name) return true;
  const std::string file = name;
  std::lock_guard lock(allowed_mutex);
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string_view side = suffix;
    if (file.size() >= side.size() && file.compare(file.size() - side.size(), side.size(), side) == 0 &&
        AllowedDatabases().contains(file.substr(0, file.size() - side.size()))) {
      return true;
    }
  }
  return false;
}

void LogRefused(const char* what, const char* name) {
  LOG_WARN("sqlite refused a file outside its database. operation={}. path={}", what, name);
}

int ConfinedOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  if (!IsAllowed(name)) {
    LogRefused("open", name);
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  return RealVfs()->xOpen(RealVfs(), name, file, flags, out_flags);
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

void Allow(const std::string& database) {
  std::lock_guard lock(allowed_mutex);
  AllowedDatabases().insert(database);
}

void Disallow(const std::string& database) {
  std::lock_guard lock(allowed_mutex);
  const auto at = AllowedDatabases().find(database);
  if (at != AllowedDatabases().end()) AllowedDatabases().erase(at);
}

}  // namespace SqliteHelper
