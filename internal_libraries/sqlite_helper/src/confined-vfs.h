#pragma once
// The file system SQLite sees for a database of unknown origin: that database's own files, nothing
// else. A journal may name a super-journal by any path, which SQLite would read and delete once it
// has rolled the journal back; here no such file exists.
#include <string>

namespace SqliteHelper {

// The name of the confined file system, registered at the first call.
const char* ConfinedVfsName();

// SQLite's full name of `path` (as it names the files it opens).
std::string FullPathname(const std::string& path);

// Lets SQLite open, check and delete `database` (a full name) and its "-journal", "-wal" and "-shm"
// through the confined file system, until as many Disallow calls.
void Allow(const std::string& database);
void Disallow(const std::string& database);

}  // namespace SqliteHelper
