#pragma once
// An SQLite database file opened for reading and writing; closed on destruction.
#include <filesystem>
#include <string>
#include <vector>

#include "sqlite_helper/error.h"
#include "sqlite_helper/statement.h"

struct sqlite3;

namespace SqliteHelper {

class Database {
 public:
  enum class Open { kExisting, kCreate };

  // Opens the file; a missing one throws Error unless `open` is kCreate, as does one that cannot
  // be read.
  explicit Database(const std::filesystem::path& path, Open open = Open::kExisting);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs statements that take no parameters and return no rows.
  void Execute(const std::string& sql);
  Statement Prepare(const std::string& sql);

  // The column names of a table in their declared order; empty when there is no such table.
  std::vector<std::string> TableColumns(const std::string& table);

  // Writes the database as this connection reads it (a log's committed rows in, a write cut short
  // rolled back) into the new file `snapshot`, one database of its own in rollback mode; throws
  // Error when it cannot, or when something is at `snapshot` already.
  void SnapshotInto(const std::filesystem::path& snapshot);

 private:
  sqlite3* handle_ = nullptr;
};

}  // namespace SqliteHelper
