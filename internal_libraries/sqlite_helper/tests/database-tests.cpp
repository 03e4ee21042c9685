#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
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

// No file SQLite writes of the database grows past its bound: not the copy a hot journal claims
// 4 GiB for (SQLite sets it to that size as it rolls back), not a database of this program's own.
TEST_F(Databases, FilesGrowNoFurtherThanTheirBound) {
  constexpr std::uint64_t kBound = 64 << 10;
  testing::RunSql(path_, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES(1, 'committed')");
  testing::LeaveAWriteCutShort(path_, "INSERT INTO t VALUES(2, 'cut short')", false);
  testing::ClaimOriginalSize(std::filesystem::path(path_) += "-journal", std::uint64_t{4} << 30);
  const auto copy = [this](const std::string& name) {
    const auto copied = root_.path() / name;
    std::filesystem::copy_file(path_, copied);
    std::filesystem::copy_file(std::filesystem::path(path_) += "-journal", std::filesystem::path(copied) += "-journal");
    return copied;
  };
  const auto unbounded = copy("unbounded.sqlite");
  EXPECT_EQ(Database(unbounded, Untrusted()).QuickCheck(), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(unbounded), std::uint64_t{4} << 30);  // the journal is one SQLite follows

  const auto bounded = copy("bounded.sqlite");
  try {
    Database(bounded, Untrusted{.max_file_bytes = kBound}).QuickCheck();
    ADD_FAILURE() << "the roll-back grew the copy";
  } catch (const Error& error) {
    EXPECT_EQ(error.code & 0xff, SQLITE_FULL) << error.what();
  }
  EXPECT_LE(std::filesystem::file_size(bounded), kBound);

  // One of this program's own: a row past the bound fails as on a full disk, the rows before it stay.
  const auto own = root_.path() / "own.sqlite";
  Database database(own, Database::Open::kCreate, SizeLimit{kBound});
  database.Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
  int rows = 0;
  try {
    for (;; ++rows) database.Execute("INSERT INTO t(name) VALUES(printf('%.4000c', 'x'))");
  } catch (const Error& error) {
    EXPECT_EQ(error.code & 0xff, SQLITE_FULL) << error.what();
  }
  EXPECT_GT(rows, 0);
  auto count = database.Prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.ColumnInt64(0), rows);
  for (const char* suffix : {"", "-journal"}) {
    std::error_code missing;
    const auto size = std::filesystem::file_size(std::filesystem::path(own) += suffix, missing);
    if (!missing) {
      EXPECT_LE(size, kBound) << suffix;
    }
  }
}

// An expression of the file's schema may hold SQLite inside one step for days, where neither its
// progress handler nor its interrupt acts: none is evaluated, the stored values read.
TEST_F(Databases, UntrustedCopyEvaluatesNoExpressionOfItsSchema) {
  // Quadratic: each of the 1,000,000 characters compared with each of the set's 80,000 (minutes).
  const std::string slow = "trim(printf('%.1000000c', 'x') || name, printf('%.80000c', 'z') || 'x')";
  // Made cheap ("name <> 'cheap'"), then made slow by hand: SQLite would evaluate them as it writes.
  const auto made_slow = [&](const std::string& name, const std::string& sql) {
    std::string literal;
    for (const char c : slow) literal += c == '\'' ? std::string("''") : std::string(1, c);
    const auto file = root_.path() / name;
    testing::RunSql(file, sql + "; INSERT INTO t(id, name) VALUES(1, 'a'), (2, 'b'); PRAGMA writable_schema=ON;"
                                "UPDATE sqlite_schema SET sql = replace(sql, '''cheap''', '" + literal + "')");
    return file;
  };
  const auto checked = made_slow("checked.sqlite",
                                 "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, computed AS (name <> 'cheap') VIRTUAL,"
                                 " CHECK(name <> 'cheap')); CREATE INDEX by_expression ON t(name <> 'cheap');"
                                 "CREATE INDEX partial ON t(name) WHERE name <> 'cheap'");
  {
    Database database(checked, Untrusted());
    EXPECT_EQ(database.QuickCheck(), std::nullopt);
    EXPECT_EQ(Names(database), "a;b;");
  }
  // A computed column that must hold a value is computed by the check: the file is not checked.
  const auto computed = made_slow(
      "computed.sqlite", "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, computed AS (name <> 'cheap') NOT NULL)");
  Database database(computed, Untrusted());
  EXPECT_EQ(database.QuickCheck(),
            "a column computed by the file's own expression, not checked. table=t. column=computed");
  EXPECT_EQ(Names(database), "a;b;");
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
