#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "sqlite_helper/database.h"
#include "sqlite_helper/testing/database-files.h"
#include "sqlite_helper/transaction.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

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

// Another program's database, copied with its log beside it: the log's rows are read.
TEST_F(Databases, UntrustedCopyIsReadWithItsLog) {
  testing::RunSql(path_, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
  testing::WriteIntoUnfoldedLog(path_, "INSERT INTO t VALUES(1, 'logged')");
  const auto copy = root_.path() / "copy.sqlite";
  std::filesystem::copy_file(path_, copy);
  std::filesystem::copy_file(std::filesystem::path(path_) += "-wal", std::filesystem::path(copy) += "-wal");

  Database database(copy, Untrusted());
  EXPECT_EQ(database.QuickCheck(), std::nullopt);
  EXPECT_EQ(Names(database), "logged;");
}

// A hot journal naming a file elsewhere as its super-journal: SQLite deletes that file once it
// has rolled the journal back, unless it sees no file but the database's own.
TEST_F(Databases, UntrustedCopyFollowsNoSuperJournal) {
  testing::RunSql(path_, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES(1, 'committed')");
  testing::LeaveAWriteCutShort(path_, "INSERT INTO t VALUES(2, 'cut short')", false);
  const auto copy_naming = [this](const std::string& name) {
    const auto outside = root_.path() / "Windows" / (name + ".sys");
    winhost::testing::WriteTextFile(outside, "driver");
    const auto copy = root_.path() / (name + ".sqlite");
    std::filesystem::copy_file(path_, copy);
    std::filesystem::copy_file(std::filesystem::path(path_) += "-journal", std::filesystem::path(copy) += "-journal");
    testing::NameASuperJournal(std::filesystem::path(copy) += "-journal", outside);
    return std::pair(copy, outside);
  };
  const auto [plain_copy, deleted] = copy_naming("plain");
  {
    Database database(plain_copy);
    EXPECT_EQ(Names(database), "committed;");
  }
  EXPECT_FALSE(std::filesystem::exists(deleted));  // the journal is one SQLite follows

  const auto [copy, outside] = copy_naming("untrusted");
  Database database(copy, Untrusted());
  EXPECT_EQ(database.QuickCheck(), std::nullopt);
  EXPECT_EQ(Names(database), "committed;");
  EXPECT_EQ(winhost::testing::ReadTextFile(outside), "driver");
}

// A collation the other program registers: its file reads whole, compared as plain bytes.
TEST_F(Databases, UntrustedCopyComparesAnUnknownCollationAsBytes) {
  testing::RunSql(path_,
                  "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT COLLATE other_order); CREATE INDEX n ON t(name);"
                  "INSERT INTO t(name) VALUES('b'), ('a'), ('B')",
                  "OTHER_ORDER");
  EXPECT_THROW(Database(path_).Execute("SELECT name FROM t ORDER BY name"), Error);
  Database database(path_, Untrusted());
  EXPECT_EQ(database.QuickCheck(), std::nullopt);
  // In the order of the index the other program made, where one is used: all of them.
  auto select = database.Prepare("SELECT name FROM t ORDER BY name");
  std::multiset<std::string> names;
  while (select.Step()) names.insert(select.ColumnText(0));
  EXPECT_EQ(names, (std::multiset<std::string>{"B", "a", "b"}));
}

// The file's schema runs nothing, and a read past the bounds stops: in steps taken, in length.
TEST_F(Databases, UntrustedCopyRunsNoViewAndStopsAtItsBounds) {
  testing::RunSql(path_, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES(1, printf('%.2000c', 'x'));"
                         "CREATE VIEW endless AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n");
  const auto error_of = [this](const Untrusted& limits, const std::string& sql) {
    try {
      Database database(path_, limits);
      auto select = database.Prepare(sql);
      while (select.Step()) {
      }
    } catch (const Error& error) {
      return error.code;
    }
    return SQLITE_OK;
  };
  EXPECT_EQ(error_of(Untrusted(), "SELECT * FROM endless"), SQLITE_ERROR);
  EXPECT_EQ(error_of({.max_steps = 100000},
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"),
            SQLITE_INTERRUPT);
  EXPECT_EQ(error_of({.max_length = 1000}, "SELECT name FROM t"), SQLITE_TOOBIG);
  EXPECT_EQ(error_of(Untrusted(), "SELECT name FROM t"), SQLITE_OK);
}

TEST_F(Databases, QuickCheckNamesADamagedPage) {
  testing::RunSql(path_, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES(1, 'a');"
                         "CREATE TABLE u(name TEXT); INSERT INTO u VALUES('damaged here')");
  EXPECT_EQ(Database(path_, Untrusted()).QuickCheck(), std::nullopt);
  testing::DamagePageHolding(path_, "damaged here");
  EXPECT_NE(Database(path_, Untrusted()).QuickCheck(), std::nullopt);

  winhost::testing::WriteTextFile(path_, std::string(4096, 'n'));
  EXPECT_THROW(Database(path_, Untrusted()).QuickCheck(), Error);
}

}  // namespace
}  // namespace SqliteHelper
