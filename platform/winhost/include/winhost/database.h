#pragma once
// The host database: one SQLite file in the host root shared by every process on that root.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace winhost {

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text);
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, const std::vector<std::uint8_t>& blob);
  Statement& BindNull(int index);

  // Advances to the next row; false when done.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();
  void Reset();

  bool IsNull(int column) const;
  std::string Text(int column) const;
  std::int64_t Int(int column) const;
  std::vector<std::uint8_t> Blob(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // The calling thread's connection to the current host root's database.
  static Database& Current();

  explicit Database(const std::string& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void Exec(const std::string& sql);
  Statement Prepare(const std::string& sql) { return Statement(db_, sql); }
  // The same statement, prepared once for the connection's life and handed out reset; for calls
  // made once per entry of a tree. Reset it after use: a statement left on a row keeps its read
  // transaction, and with it an old view of the database, open.
  Statement& Cached(const std::string& sql);
  std::int64_t Changes() const;
  std::int64_t LastInsertId() const;

  // Creates tables once per connection; `sql` is CREATE ... IF NOT EXISTS statements.
  void EnsureSchema(const char* name, const char* sql);

 private:
  sqlite3* db_ = nullptr;
  std::vector<std::string> schemas_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cached_;
};

// Write transaction (BEGIN IMMEDIATE): rolled back unless Commit is called.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  void Commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace winhost
