#pragma once
// An SQLite database file opened for reading and writing; closed on destruction.
#include <cstdint>
#include <filesystem>
#include <limits>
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
  // The most bytes each file of the database may hold as SQLite writes it (rolling a journal back,
  // folding a log in): a write or truncation past it fails as on a full disk (SQLITE_FULL).
  std::uint64_t max_file_bytes = std::numeric_limits<std::uint64_t>::max();
};

// The most bytes each file of a database of this program's own may hold (it, its journal, its
// log): a write or truncation past it fails as on a full disk (SQLITE_FULL), nothing of it written.
struct SizeLimit {
  std::uint64_t max_file_bytes;
};

class Database {
 public:
  enum class Open { kExisting, kCreate };

  // Opens the file; a missing one throws Error unless `open` is kCreate, as does one that cannot
  // be read.
  explicit Database(const std::filesystem::path& path, Open open = Open::kExisting);
  // The same, each of its files held within `limit`; SQLite opens no file but its own.
  Database(const std::filesystem::path& path, Open open, SizeLimit limit);
  // Opens an existing copy of another program's database, whose file, logs and schema may say
  // anything: SQLite opens, checks and deletes no file but it and its own "-journal", "-wal" and
  // "-shm" beside it (a super-journal a journal names is never read nor deleted); it runs with
  // its defences for such a file (defensive mode, schema not trusted, no views, triggers,
  // extensions or attached databases) and within `limits`; a collation the file's schema names
  // and this program lacks compares as plain bytes; its CHECK constraints are never evaluated.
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
  // Error when the check cannot run (no database, a limit reached). The check evaluates no
  // expression of the file's schema when the file is opened as Untrusted: a file whose check would
  // compute a generated column (one that must not be NULL, or of a STRICT table) is not checked, and
  // that column is its fault (one step of SQLite may evaluate an expression for as long as it wants).
  std::optional<std::string> QuickCheck();

 private:
  // Opens `path` through the file system confined to it and its own files, each within
  // `max_file_bytes`.
  void OpenConfined(const std::filesystem::path& path, int flags, std::uint64_t max_file_bytes);

  sqlite3* handle_ = nullptr;
  std::string confined_to_;  // the file's full name, while SQLite may open it through the confined file system
  std::uint64_t max_file_bytes_ = 0;
  bool untrusted_ = false;
  std::int64_t steps_left_ = 0;
};

}  // namespace SqliteHelper
