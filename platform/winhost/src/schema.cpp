/*
 * Creates the core tables of the host's database and hands out the calling thread's connection
 * with them in place. HostDatabase takes Database::Current and runs EnsureSchema under the name
 * "core" before returning it. Callers can therefore query these tables without setting them up
 * first. Other parts add their own tables by calling EnsureSchema on the connection this returns.
 */
#include "schema.h"

namespace winhost {

// Each statement uses IF NOT EXISTS, so running the script on a database that already has the
// tables changes nothing. Owner names are unique without regard to case through COLLATE NOCASE.
const char* const kCoreSchema = R"sql(
    CREATE TABLE IF NOT EXISTS profile(key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS users(folded TEXT PRIMARY KEY, name TEXT NOT NULL, sid TEXT NOT NULL,
                                     domain TEXT NOT NULL DEFAULT '', elevation_type INTEGER NOT NULL DEFAULT 2);
    CREATE TABLE IF NOT EXISTS sessions(id INTEGER PRIMARY KEY, state INTEGER NOT NULL, user TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS faults(id INTEGER PRIMARY KEY AUTOINCREMENT, op TEXT NOT NULL, target TEXT,
                                      code INTEGER NOT NULL, remaining INTEGER NOT NULL, skip INTEGER NOT NULL,
                                      hold INTEGER NOT NULL DEFAULT 0, pause INTEGER NOT NULL DEFAULT 0,
                                      record INTEGER NOT NULL DEFAULT 0, pattern INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS recorded_calls(seq INTEGER PRIMARY KEY AUTOINCREMENT, op TEXT NOT NULL,
                                              target TEXT NOT NULL, access INTEGER, disposition INTEGER,
                                              pid INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS paused_calls(id INTEGER PRIMARY KEY AUTOINCREMENT, op TEXT NOT NULL, target TEXT NOT NULL,
                                            pid INTEGER NOT NULL, released INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS locked_paths(path TEXT PRIMARY KEY);
    CREATE TABLE IF NOT EXISTS pending_reboot(seq INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS owners(id INTEGER PRIMARY KEY AUTOINCREMENT, user TEXT NOT NULL UNIQUE COLLATE NOCASE);
  )sql";

// EnsureSchema runs on every call, so the first use on a thread creates the tables before any
// query reaches them.
Database& HostDatabase() {
  auto& db = Database::Current();
  db.EnsureSchema("core", kCoreSchema);
  return db;
}

}  // namespace winhost
