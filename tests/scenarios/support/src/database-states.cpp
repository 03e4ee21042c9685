/*
 * Leaves an SQLite database in the states an interrupted program would leave. WriteIntoUnfoldedLog
 * commits a write that stays in the write-ahead log file. LeaveAWriteCutShort leaves the main file
 * holding an uncommitted write beside the journal that would undo it. Connection owns one open
 * handle and turns each failure into an exception.
 */
#include "scenarios/database-states.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace Scenarios {
namespace fs = std::filesystem;
namespace {

class Connection {
 public:
  explicit Connection(const fs::path& database) {
    // The handle must be closed even when opening fails, hence sqlite3_close before throwing.
    if (sqlite3_open(database.c_str(), &handle_) != SQLITE_OK) {
      sqlite3_close(handle_);
      throw std::runtime_error("cannot open " + database.string());
    }
  }
  ~Connection() { sqlite3_close(handle_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Execute(const std::string& sql) {
    char* error = nullptr;
    const int result = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it; a null error reads as empty text.
    const std::string text = error ? error : "";
    sqlite3_free(error);
    if (result != SQLITE_OK) throw std::runtime_error("cannot run " + sql + ": " + text);
  }
  sqlite3* handle() const { return handle_; }

 private:
  sqlite3* handle_ = nullptr;
};

// The first bytes of a journal SQLite would roll back.
bool IsHotJournal(const fs::path& journal) {
  static constexpr unsigned char kMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  std::ifstream in(journal, std::ios::binary);
  char head[sizeof kMagic] = {};
  return in.read(head, sizeof head) && std::equal(std::begin(kMagic), std::end(kMagic), head,
                                                   [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

}  // namespace

void WriteIntoUnfoldedLog(const fs::path& database, const std::string& sql) {
  Connection connection(database);
  // With automatic checkpoints off, the committed write stays in the -wal file instead of reaching
  // the main file.
  connection.Execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  // Also keeps the close at the end of this function from folding the log into the database.
  sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  connection.Execute(sql);
}

void LeaveAWriteCutShort(const fs::path& database, const std::string& sql) {
  const fs::path journal = fs::path(database) += "-journal";
  const fs::path caught = fs::path(database) += ".caught";
  {
    Connection connection(database);
    // A cache of one page spills the write's pages into the main file before it commits.
    connection.Execute("PRAGMA cache_size=1; BEGIN; " + sql);
    // These copies are taken mid-transaction: the main file already holds the spilled pages, and
    // the journal holds their earlier contents.
    fs::copy_file(database, caught, fs::copy_options::overwrite_existing);
    fs::copy_file(journal, fs::path(caught) += "-journal", fs::copy_options::overwrite_existing);
    connection.Execute("ROLLBACK");
  }
  // The connection is closed by now, so the copies can replace the rolled-back files.
  fs::rename(caught, database);
  fs::rename(fs::path(caught) += "-journal", journal);
  if (!IsHotJournal(journal)) throw std::runtime_error("no hot journal beside " + database.string());
}

}  // namespace Scenarios
