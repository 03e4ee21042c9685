/*
 * Wraps one prepared SQLite statement. The constructor compiles SQL against a connection handle,
 * the Bind calls fill parameters, Step walks rows, the Column calls read the current row, and
 * Reset readies it for another run. Every failing SQLite call becomes an Error that carries the
 * connection's latest message and the result code. The connection pointer is kept only for those
 * messages; the handle is finalized on destruction, and a moved-from statement holds null.
 */
#include "sqlite_helper/statement.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

#include "sqlite_helper/error.h"

namespace SqliteHelper {
namespace {

// Prefers the connection's own message, which names the failing statement's cause, and falls back
// to SQLite's generic text for the code when there is no connection.
[[noreturn]] void Throw(sqlite3* database, int result) {
  throw Error(database ? sqlite3_errmsg(database) : sqlite3_errstr(result), result);
}

}  // namespace

Statement::Statement(sqlite3* database, const std::string& sql) : database_(database) {
  // The size is passed so SQLite need not scan for the terminator; only the first statement in
  // `sql` is compiled and any text after it is ignored.
  const int result = sqlite3_prepare_v2(database, sql.c_str(), static_cast<int>(sql.size()), &handle_, nullptr);
  if (result != SQLITE_OK) Throw(database, result);
}

Statement::~Statement() { sqlite3_finalize(handle_); }

// The moved-from object keeps its connection pointer but a null handle, so its destructor
// finalizes nothing.
Statement::Statement(Statement&& other) noexcept
    : database_(other.database_), handle_(std::exchange(other.handle_, nullptr)) {}

void Statement::Bind(int index, std::int64_t value) {
  const int result = sqlite3_bind_int64(handle_, index, value);
  if (result != SQLITE_OK) Throw(database_, result);
}

void Statement::Bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may be destroyed as soon as the call
  // returns.
  const int result =
      sqlite3_bind_text64(handle_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (result != SQLITE_OK) Throw(database_, result);
}

void Statement::BindNull(int index) {
  const int result = sqlite3_bind_null(handle_, index);
  if (result != SQLITE_OK) Throw(database_, result);
}

void Statement::BindColumn(int index, const Statement& row, int column) {
  // The value is copied: it outlives the other statement's step.
  const int result = sqlite3_bind_value(handle_, index, sqlite3_column_value(row.handle_, column));
  if (result != SQLITE_OK) Throw(database_, result);
}

// True for each row, false once the statement is done, otherwise throws; Throw is noreturn, so no
// value is needed after it.
bool Statement::Step() {
  const int result = sqlite3_step(handle_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  Throw(database_, result);
}

// Rows are discarded; the Reset also clears every binding, so a rerun must bind its parameters
// again.
void Statement::Run() {
  while (Step()) {
  }
  Reset();
}

void Statement::Reset() {
  sqlite3_reset(handle_);
  sqlite3_clear_bindings(handle_);
}

Statement::Type Statement::ColumnType(int column) const {
  switch (sqlite3_column_type(handle_, column)) {
    case SQLITE_INTEGER:
      return Type::kInteger;
    case SQLITE_FLOAT:
      return Type::kFloat;
    case SQLITE_TEXT:
      return Type::kText;
    case SQLITE_BLOB:
      return Type::kBlob;
    default:
      return Type::kNull;
  }
}

std::int64_t Statement::ColumnInt64(int column) const { return sqlite3_column_int64(handle_, column); }

std::string Statement::ColumnText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
  // SQL NULL comes back as an empty string, the same as ''.
  if (!text) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
}

std::size_t Statement::ColumnBytes(int column) const {
  // Asked only of text and blobs: sqlite3_column_bytes would turn a number into text in place.
  const Type type = ColumnType(column);
  if (type != Type::kText && type != Type::kBlob) return 0;
  return static_cast<std::size_t>(sqlite3_column_bytes(handle_, column));
}

// A type tag followed by the value's bytes, so equal strings mean equal values. An integer 1 gives
// "i" plus its 8 bytes in the machine's byte order, the text '1' gives "t1", NULL gives "n" and ''
// gives "t". Text and integer therefore never collide.
std::string Statement::ColumnValueBytes(int column) const {
  // Each value read as its own type: reading one as another would convert it in place.
  const auto raw = [](const auto& number) {
    return std::string(reinterpret_cast<const char*>(&number), sizeof number);
  };
  switch (ColumnType(column)) {
    case Type::kInteger:
      return "i" + raw(sqlite3_column_int64(handle_, column));
    case Type::kFloat:
      return "f" + raw(sqlite3_column_double(handle_, column));
    case Type::kText:
      return "t" + ColumnText(column);
    case Type::kBlob: {
      // An empty blob may come back as a null pointer; the size is then 0, so "" is read for no
      // bytes.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(handle_, column));
      return "b" + std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
    }
    case Type::kNull:
      break;
  }
  return "n";
}

}  // namespace SqliteHelper
