#pragma once
// A prepared statement: parameters bound by 1-based index, rows read by 0-based column.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace SqliteHelper {

class Statement {
 public:
  enum class Type { kInteger, kFloat, kText, kBlob, kNull };

  Statement(sqlite3* database, const std::string& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int index, std::int64_t value);
  void Bind(int index, const std::string& value);
  void BindNull(int index);
  // Binds the value of `column` in the current row of `row` as it is (type and bytes); `row` may
  // belong to another connection.
  void BindColumn(int index, const Statement& row, int column);

  // True while a row is available; false once the statement is done. Errors throw.
  bool Step();
  // Steps a statement that returns no rows, then resets it for the next bindings.
  void Run();
  void Reset();

  Type ColumnType(int column) const;
  std::int64_t ColumnInt64(int column) const;
  // Text of the column, embedded nulls included; empty for NULL.
  std::string ColumnText(int column) const;
  // The bytes of a text or blob value; 0 for any other.
  std::size_t ColumnBytes(int column) const;
  // The column's value as bytes that tell it from any other value: its type, then its content.
  std::string ColumnValueBytes(int column) const;

 private:
  sqlite3* database_;
  sqlite3_stmt* handle_ = nullptr;
};

}  // namespace SqliteHelper
