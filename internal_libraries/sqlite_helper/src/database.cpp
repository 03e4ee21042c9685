#include "sqlite_helper/database.h"

#include <sqlite3.h>

namespace SqliteHelper {

Database::Database(const std::filesystem::path& path, Open open) {
  const int flags = SQLITE_OPEN_READWRITE | (open == Open::kCreate ? SQLITE_OPEN_CREATE : 0);
  const int result = sqlite3_open_v2(path.c_str(), &handle_, flags, nullptr);
  if (result != SQLITE_OK) {
    // A handle is returned even on failure and must be closed.
    std::string message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(result);
    sqlite3_close(handle_);
    handle_ = nullptr;
    throw Error("failed to open database. path=" + path.string() + ". error=" + message, result);
  }
  sqlite3_extended_result_codes(handle_, 1);
}

Database::~Database() { sqlite3_close_v2(handle_); }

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

void Database::SnapshotInto(const std::filesystem::path& snapshot) {
  // VACUUM INTO refuses a file that holds anything, and reads inside one transaction.
  Statement statement = Prepare("VACUUM INTO ?1");
  statement.Bind(1, snapshot.string());
  statement.Run();
}

}  // namespace SqliteHelper
