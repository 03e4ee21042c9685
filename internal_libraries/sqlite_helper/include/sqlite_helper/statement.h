#pragma once
// A prepared statement: parameters bound by 1-based index, rows read by 0-based column.
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace SqliteHelper {

class Statement {
 public:
  Statement(sqlite3* database, const std::string& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int index, std::int64_t value);
  void Bind(int index, const std::string& value);

  // True while a row is available; false once the statement is done. Errors throw.
  bool Step();
  // Steps a statement that returns no rows, then resets it for the next bindings.
  void Run();
  void Reset();

  std::int64_t ColumnInt64(int column) const;
  // Text of the column, embedded nulls included; empty for NULL.
  std::string ColumnText(int column) const;

 private:
  sqlite3* database_;
  sqlite3_stmt* handle_ = nullptr;
};

}  // namespace SqliteHelper
