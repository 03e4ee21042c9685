#pragma once
// An SQLite database file opened for reading and writing; closed on destruction.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sqlite_helper/error.h"
#include "sqlite_helper/statement.h"

struct sqlite3;

namespace SqliteHelper {

// How far a database of unknown origin may take the connection reading it.
struct Untrusted {
  // The longest string, blob or row read (SQLITE_LIMIT_LENGTH); a longer one fails its read.
  int max_length = 1 << 20;
  // The virtual machine's steps the connection may take in all, a bound on its time counted in
  // work done: past it every statement is interrupted.
  std::int64_t max_steps = std::int64_t{1} << 30;
};

class Database {
 public:
  enum class Open { kExisting, kCreate };

  // Opens the file; a missing one throws Error unless `open` is kCreate, as does one that cannot
  // be read.
  explicit Database(const std::filesystem::path& path, Open open = Open::kExisting);
  // Opens an existing copy of another program's database, whose file, logs and schema may say
  // anything: SQLite opens, checks and deletes no file but it and its own "-journal", "-wal" and
  // "-shm" beside it (a super-journal a journal names is never read nor deleted); it runs with
  // its defences for such a file (defensive mode, schema not trusted, no views, triggers,
  // extensions or attached databases) and within `limits`; a collation the file's schema names
  // and this program lacks compares as plain bytes.
  Database(const std::filesystem::path& path, const Untrusted& limits);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs statements that take no parameters and return no rows.
  void Execute(const std::string& sql);
  Statement Prepare(const std::string& sql);

  // The column names of a table in their declared order; empty when there is no such table.
  std::vector<std::string> TableColumns(const std::string& table);

  // The first fault SQLite's quick check of the file finds, on one line; nothing when it finds none. Throws
  // Error when the check cannot run (no database, a limit reached).
  std::optional<std::string> QuickCheck();

 private:
  sqlite3* handle_ = nullptr;
  std::string confined_to_;  // the untrusted file's full name, while SQLite may open it
  std::int64_t steps_left_ = 0;
};

}  // namespace SqliteHelper
