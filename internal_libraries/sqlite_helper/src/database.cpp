#include "sqlite_helper/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "confined-vfs.h"

namespace SqliteHelper {
namespace {

// How many steps of the virtual machine between two counts of the progress handler.
constexpr int kStepsCounted = 1000;

sqlite3* OpenHandle(const std::filesystem::path& path, int flags, const char* vfs) {
  sqlite3* handle = nullptr;
  const int result = sqlite3_open_v2(path.c_str(), &handle, flags, vfs);
  if (result != SQLITE_OK) {
    // A handle is returned even on failure and must be closed.
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
    sqlite3_close(handle);
    throw Error("failed to open database. path=" + path.string() + ". error=" + message, result);
  }
  sqlite3_extended_result_codes(handle, 1);
  return handle;
}

int CompareBytes(void*, int left_size, const void* left, int right_size, const void* right) {
  const int common = std::memcmp(left, right, static_cast<std::size_t>(std::min(left_size, right_size)));
  return common != 0 ? common : left_size - right_size;
}

// A collation another program registers: ordered as plain bytes, so that its file reads whole.
void StandInCollation(void*, sqlite3* handle, int, const char* name) {
  sqlite3_create_collation_v2(handle, name, SQLITE_UTF8, nullptr, CompareBytes, nullptr);
}

}  // namespace

Database::Database(const std::filesystem::path& path, Open open)
    : handle_(OpenHandle(path, SQLITE_OPEN_READWRITE | (open == Open::kCreate ? SQLITE_OPEN_CREATE : 0), nullptr)) {}

Database::Database(const std::filesystem::path& path, Open open, SizeLimit limit) {
  OpenConfined(path, SQLITE_OPEN_READWRITE | (open == Open::kCreate ? SQLITE_OPEN_CREATE : 0), limit.max_file_bytes);
}

void Database::OpenConfined(const std::filesystem::path& path, int flags, std::uint64_t max_file_bytes) {
  confined_to_ = FullPathname(path.string());
  max_file_bytes_ = max_file_bytes;
  Allow(confined_to_, max_file_bytes_);
  try {
    handle_ = OpenHandle(path, flags | SQLITE_OPEN_NOFOLLOW, ConfinedVfsName());
    // Nothing in temporary files, which have no bound.
    Execute("PRAGMA temp_store=MEMORY");
  } catch (...) {
    sqlite3_close(handle_);
    Disallow(confined_to_, max_file_bytes_);
    throw;
  }
}

Database::Database(const std::filesystem::path& path, const Untrusted& limits)
    : untrusted_(true), steps_left_(limits.max_steps) {
  OpenConfined(path, SQLITE_OPEN_READWRITE, limits.max_file_bytes);
  try {
    for (const auto& [option, value] : {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
                                        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                        {SQLITE_DBCONFIG_ENABLE_VIEW, 0}}) {
      sqlite3_db_config(handle_, option, value, nullptr);
    }
    sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, limits.max_length);
    sqlite3_limit(handle_, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_collation_needed(handle_, nullptr, StandInCollation);
    sqlite3_progress_handler(
        handle_, kStepsCounted,
        [](void* database) {
          auto& steps_left = static_cast<Database*>(database)->steps_left_;
          steps_left -= kStepsCounted;
          return steps_left < 0 ? 1 : 0;
        },
        this);
    // Pages checked as they are read; none read through a memory map. No CHECK constraint is
    // evaluated, not even by the quick check: SQLite's progress handler never runs inside one.
    Execute("PRAGMA cell_size_check=ON; PRAGMA mmap_size=0; PRAGMA ignore_check_constraints=ON");
  } catch (...) {
    sqlite3_close(handle_);
    Disallow(confined_to_, max_file_bytes_);
    throw;
  }
}

Database::~Database() {
  sqlite3_close_v2(handle_);
  if (!confined_to_.empty()) Disallow(confined_to_, max_file_bytes_);
}

void Database::Execute(const std::string& sql) {
  char* message = nullptr;
  const int result = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errstr(result);
    sqlite3_free(message);
    throw Error(text, result);
  }
}

Statement Database::Prepare(const std::string& sql) { return Statement(handle_, sql); }

std::vector<std::string> Database::TableColumns(const std::string& table) {
  // pragma_table_info takes the table name as a bound value, so no name is pasted into SQL.
  Statement statement = Prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  statement.Bind(1, table);
  std::vector<std::string> columns;
  while (statement.Step()) columns.push_back(statement.ColumnText(0));
  return columns;
}

std::optional<std::string> Database::QuickCheck() {
  if (untrusted_) {
    // The check reads a generated column that must hold a value by computing it.
    Statement computed = Prepare(
        "SELECT t.name, c.name FROM pragma_table_list AS t, pragma_table_xinfo(t.name, t.schema) AS c "
        "WHERE t.schema = 'main' AND t.type = 'table' AND c.hidden = 2 AND (c.\"notnull\" OR t.strict)");
    if (computed.Step()) {
      return "a column computed by the file's own expression, not checked. table=" + computed.ColumnText(0) +
             ". column=" + computed.ColumnText(1);
    }
  }
  Statement check = Prepare("PRAGMA quick_check(1)");
  if (!check.Step()) return "no answer";
  std::string answer = check.ColumnText(0);
  if (answer == "ok") return std::nullopt;
  std::replace(answer.begin(), answer.end(), '\n', ' ');  // "*** in database main ***" heads it
  return answer;
}

}  // namespace SqliteHelper
