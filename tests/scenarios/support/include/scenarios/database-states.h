#pragma once
// A desktop application's SQLite database in the states a real machine leaves it in, made by
// SQLite itself.
#include <filesystem>
#include <string>

namespace Scenarios {

// Runs `sql` on `database`, switched to WAL mode, and leaves it only in the "-wal" log (with its
// index "-shm"): the application still running, or ended without folding its log back.
void WriteIntoUnfoldedLog(const std::filesystem::path& database, const std::string& sql);

// Leaves beside `database` the hot "-journal" of a write of `sql` cut short (the application
// killed in the middle of it), the write's pages partly in the main file already.
void LeaveAWriteCutShort(const std::filesystem::path& database, const std::string& sql);

}  // namespace Scenarios
