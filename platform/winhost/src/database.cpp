/*
 * Wraps SQLite for the host database. A Statement prepares SQL once, then binds values, steps and
 * reads columns. A Database owns a connection, caches statements by SQL text and applies each
 * named schema once. A Transaction opens with BEGIN IMMEDIATE and rolls back unless committed.
 * Database::Current gives each thread its own connection to host.sqlite under the host root,
 * reopening it when the root's generation changes.
 */
#include "winhost/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "winhost/host-root.h"

namespace winhost {
namespace {

[[noreturn]] void ThrowDatabaseError(sqlite3* db, const std::string& what) {
  throw std::runtime_error("host database: " + what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

}  // namespace

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
  // A failed prepare throws, with the SQL text in the message.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) ThrowDatabaseError(db_, "prepare " + sql);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument may go away before Step.
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Statement& Statement::Bind(int index, const std::vector<std::uint8_t>& blob) {
  sqlite3_bind_blob(stmt_, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any result other than a row or done throws; ThrowDatabaseError never returns.
  ThrowDatabaseError(db_, "step");
}

void Statement::Run() {
  while (Step()) {
  }
  // Steps to completion, then resets and clears bindings so the statement can be bound and run
  // again.
  Reset();
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::Text(int column) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The length comes from column_bytes, so embedded nulls survive; NULL yields an empty string.
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::vector<std::uint8_t> Statement::Blob(int column) const {
  auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  auto n = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
  return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

Database::Database(const std::string& file) {
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open may still return a handle, which is closed before the throw.
    sqlite3_close(db_);
    throw std::runtime_error("host database: open " + file + ": " + message);
  }
  // Several processes use one root at once: wait for each other instead of failing.
  sqlite3_busy_timeout(db_, 30000);
  // WAL lets readers go on while another process writes.
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA synchronous=NORMAL");
}

Database::~Database() {
  cached_.clear();  // finalized before the connection closes
  sqlite3_close(db_);
}

Statement& Database::Cached(const std::string& sql) {
  auto& statement = cached_[sql];
  // The statement is prepared on first use and reset on each use, so earlier rows and bindings do
  // not carry over. The reference lives as long as the Database.
  if (!statement) statement = std::make_unique<Statement>(db_, sql);
  statement->Reset();
  return *statement;
}

void Database::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown";
    sqlite3_free(error);
    throw std::runtime_error("host database: " + message + " in: " + sql);
  }
}

std::int64_t Database::Changes() const { return sqlite3_changes(db_); }
std::int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

void Database::EnsureSchema(const char* name, const char* sql) {
  // Names are remembered per Database object, so every new connection runs each schema's SQL once.
  if (std::find(schemas_.begin(), schemas_.end(), name) != schemas_.end()) return;
  Exec(sql);
  schemas_.emplace_back(name);
}

Database& Database::Current() {
  // One connection per thread and root: SQLite connections are cheap and this keeps
  // transactions of different threads apart.
  thread_local std::uint64_t connected_root = 0;  // the root's generation
  thread_local std::unique_ptr<Database> connection;
  const auto root = HostRootGeneration();
  // A new root generation closes the old connection before the new one opens.
  if (!connection || connected_root != root) {
    connection.reset();
    connection = std::make_unique<Database>((HostRoot() / "host.sqlite").string());
    connected_root = root;
  }
  return *connection;
}

// IMMEDIATE takes the write lock at BEGIN, so waiting for other writers happens there, under the
// busy timeout.
Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!done_) {
    try {
      // Errors are swallowed because a destructor must not throw.
      db_.Exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::Commit() {
  db_.Exec("COMMIT");
  // done_ is set only after COMMIT succeeds, so a throwing COMMIT still leads to a rollback in the
  // destructor.
  done_ = true;
}

}  // namespace winhost
