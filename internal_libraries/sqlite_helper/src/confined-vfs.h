#pragma once
// The file system SQLite sees for a database of unknown origin: that database's own files, nothing
// else. A journal may name a super-journal by any path, which SQLite would read and delete once it
// has rolled the journal back; here no such file exists. Each of those files grows to a bound of
// its database's at most: a journal may claim any size for the file it rolls back, and a damaged
// file may lead SQLite to write its pages again and again.
#include <cstdint>
#include <string>

namespace SqliteHelper {

// The name of the confined file system, registered at the first call.
const char* ConfinedVfsName();

// SQLite's full name of `path` (as it names the files it opens).
std::string FullPathname(const std::string& path);

// Lets SQLite open, check and delete `database` (a full name) and its "-journal", "-wal" and "-shm"
// through the confined file system, until as many Disallow calls; a write or truncation that would
// leave one of them larger than `max_file_bytes` fails as on a full disk (the smallest bound where
// the same database is allowed more than once).
void Allow(const std::string& database, std::uint64_t max_file_bytes);
void Disallow(const std::string& database, std::uint64_t max_file_bytes);

}  // namespace SqliteHelper
