#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

#include "sqlite_helper/database.h"
#include "sqlite_helper/transaction.h"
#include "winhost/testing/scoped-host-root.h"

namespace SqliteHelper {
namespace {

class Databases : public ::testing::Test {
 protected:
  winhost::testing::ScopedHostRoot root_;
  std::filesystem::path path_ = root_.path() / "test.sqlite";
};

std::string Names(Database& database) {
  std::string names;
  auto select = database.Prepare("SELECT name FROM t ORDER BY id");
  while (select.Step()) names += select.ColumnText(0) + ";";
  return names;
}

TEST_F(Databases, MissingFileIsNotCreated) {
  EXPECT_THROW(Database database(path_), Error);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(Databases, BoundTextIsDataNotSql) {
  Database database(path_, Database::Open::kCreate);
  database.Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, extra TEXT)");
  auto insert = database.Prepare("INSERT INTO t(id, name) VALUES(?1, ?2)");
  const std::string hostile = "x'); DROP TABLE t; --\xC3\xA9";
  insert.Bind(1, std::int64_t{1});
  insert.Bind(2, hostile);
  insert.Run();
  EXPECT_EQ(Names(database), hostile + ";");
  EXPECT_EQ(database.TableColumns("t"), (std::vector<std::string>{"id", "name", "extra"}));
  EXPECT_TRUE(database.TableColumns("missing").empty());
}

TEST_F(Databases, TransactionLeftWithoutCommitIsRolledBack) {
  Database database(path_, Database::Open::kCreate);
  database.Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES(1, 'a'), (2, 'b');");
  try {
    Transaction transaction(database);
    database.Execute("UPDATE t SET name = 'changed' WHERE id = 1");
    throw std::runtime_error("mid-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Names(database), "a;b;");
  {
    Transaction transaction(database);
    database.Execute("UPDATE t SET name = 'c' WHERE id = 2");
    transaction.Commit();
  }
  EXPECT_EQ(Names(database), "a;c;");
}

// A copy of a database whose rows are only in its log, taken with the log beside it: the snapshot
// holds them, stands alone in rollback mode, and is never written over.
TEST_F(Databases, SnapshotHoldsTheLogsRowsAndStandsAlone) {
  {
    Database database(path_, Database::Open::kCreate);
    database.Execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
  }
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
  sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO t VALUES(1, 'logged')", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  const auto copy = root_.path() / "copy.sqlite";
  std::filesystem::copy_file(path_, copy);
  std::filesystem::copy_file(std::filesystem::path(path_) += "-wal", std::filesystem::path(copy) += "-wal");

  const auto snapshot = root_.path() / "snapshot.sqlite";
  {
    Database database(copy);
    database.SnapshotInto(snapshot);
    EXPECT_THROW(database.SnapshotInto(path_), Error);
  }
  Database taken(snapshot);
  EXPECT_EQ(Names(taken), "logged;");
  auto mode = taken.Prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.Step());
  EXPECT_EQ(mode.ColumnText(0), "delete");
}

}  // namespace
}  // namespace SqliteHelper
