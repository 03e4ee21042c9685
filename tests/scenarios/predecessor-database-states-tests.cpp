// The older edition's backup database in the states a real machine, a fault or a hand leaves it
// in, carried by the update and where this product holds a database of its own: its rows read as
// SQLite reads them, into this product's own table, nothing of it set beside this product's
// database and nothing outside changed; one that can't be read whole is kept as it was, and the
// migration finishes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "predecessor-runs.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "sqlite_helper/database.h"
#include "sqlite_helper/testing/database-files.h"
#include "winhost/errors.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using namespace SqliteHelper::testing;

// Whether this product holds a database of its own when it meets the older edition's.
enum class OwnDatabase { kNone, kOlderEditionInstalledAgain, kFinishingRunAfterAKill };

struct DatabaseState {
  const char* name;
  // Leaves the older edition's database (or data) so; `old_db` is its path.
  std::function<void(const fs::path& old_db)> leave;
  std::vector<std::string> rows;  // the older edition's rows carried, in order
  bool kept = false;              // it can't be read whole: kept as it was
  friend void PrintTo(const DatabaseState& state, std::ostream* out) { *out << state.name; }
};

const char* NameOf(OwnDatabase own) {
  return own == OwnDatabase::kNone ? "Update" : own == OwnDatabase::kOlderEditionInstalledAgain ? "InstalledAgain" : "AfterAKill";
}
void PrintTo(OwnDatabase own, std::ostream* out) { *out << NameOf(own); }

fs::path OldBackupDir() { return GetMsiBasedGwProgramDataDir() / "Backup"; }
fs::path AbsentDrive() { return winhost::HostRoot() / "E" / "Backups"; }
fs::path MountPoint() { return GetMsiBasedGwProgramDataDir() / "Drivers" / "cache"; }
// A system file the person's own account could name in the older edition's journal.
fs::path SystemFile() { return winhost::HostRoot() / "Windows" / "System32" / "drivers" / "gwfilter.sys"; }
fs::path KeptDatabases() { return GetProgramDataDir() / "msi-based-gw-database"; }

// The INSERT of a backup row named `name` in `folder` (its name followed by the SQL text
// `padding`); its folder made with a file when in the older edition's Backup.
std::string BackupRow(const std::string& name, const fs::path& folder = OldBackupDir(), const std::string& padding = "''") {
  if (folder == OldBackupDir()) winhost::testing::WriteTextFile(folder / name / "driver.inf", name);
  return "INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size) VALUES('" + name +
         "', 1700000000, '" + (folder / name).string() + "' || " + padding + ", 1, 100);";
}

// The older edition's table declared anew as `columns`: the rows `first` (SQL) written into it,
// then its rows as they were.
std::string RedeclaredBackups(const std::string& columns, const std::string& first = "") {
  return "ALTER TABLE backups RENAME TO listed; CREATE TABLE backups(" + columns + "); " + first +
         "INSERT INTO backups SELECT * FROM listed; DROP TABLE listed;";
}

constexpr const char* kOwnColumns =
    "name TEXT NOT NULL, timestamp INTEGER NOT NULL, directory_path TEXT NOT NULL, drivers_count INTEGER NOT NULL, "
    "drivers_size INTEGER NOT NULL";

// Rows one to a leaf, or two beside the small first one: the table's root an interior page.
void FillThreeLeaves(const fs::path& old_db) {
  std::string rows;
  for (const char* name : {"Second", "Third", "Fourth"}) rows += BackupRow(name, AbsentDrive(), "printf('%.2500c', 'x')");
  SqliteHelper::Database(old_db).Execute(rows);
}

const DatabaseState kStates[] = {
    {"WalWithItsLog", [](const fs::path& old_db) { WriteIntoUnfoldedLog(old_db, BackupRow("In the log")); },
     {"Backup 1", "In the log"}},
    {"WalWithoutItsIndex",
     [](const fs::path& old_db) {
       WriteIntoUnfoldedLog(old_db, BackupRow("In the log"));
       fs::remove(fs::path(old_db) += "-shm");
     },
     {"Backup 1", "In the log"}},
    {"AWriteCutShort",
     [](const fs::path& old_db) {
       SqliteHelper::Database(old_db).Execute(BackupRow("Committed"));
       std::string cut;
       for (int i = 0; i < 40; ++i) cut += BackupRow("Uncommitted " + std::to_string(i) + std::string(2000, 'x'), AbsentDrive());
       LeaveAWriteCutShort(old_db, cut);
     },
     {"Backup 1", "Committed"}},
    {"ATableLackingAColumn",
     [](const fs::path& old_db) {
       SqliteHelper::Database database(old_db);
       database.Execute("ALTER TABLE backups DROP COLUMN drivers_size");
       database.Execute("INSERT INTO backups(name, timestamp, directory_path, drivers_count) VALUES('Sizeless', 1, '" +
                        (OldBackupDir() / "Sizeless").string() + "', 1)");
       winhost::testing::WriteTextFile(OldBackupDir() / "Sizeless" / "driver.inf", "sizeless");
     },
     {"Backup 1", "Sizeless"}},
    {"ARowOnAnAbsentDrive",
     [](const fs::path& old_db) { SqliteHelper::Database(old_db).Execute(BackupRow("On drive E", AbsentDrive())); },
     {"Backup 1", "On drive E"}},
    {"AMountPointAnotherUserMade",
     [](const fs::path&) {
       fs::create_directories(MountPoint());
       ASSERT_TRUE(MakeMountPointAsStandardUser(MountPoint(), SeedOtherVendorsFolder(6))) << winhost::GetLastError();
     },
     {"Backup 1"}},
    // A hot journal whose trailer names a system file as its super-journal, which SQLite deletes
    // once it has rolled the journal back.
    {"AJournalNamingAFileOutside",
     [](const fs::path& old_db) {
       SqliteHelper::Database(old_db).Execute(BackupRow("Committed"));
       winhost::testing::WriteTextFile(SystemFile(), "driver");
       LeaveAWriteCutShort(old_db, BackupRow("Cut short", AbsentDrive()), false);
       NameASuperJournal(fs::path(old_db) += "-journal", SystemFile());
     },
     {"Backup 1", "Committed"}},
    // The first of a row's overflow pages damaged: the rows before it read.
    {"ADamagedPage",
     [](const fs::path& old_db) {
       SqliteHelper::Database(old_db).Execute(
           BackupRow("Readable") +
           BackupRow("Damaged", AbsentDrive(), "printf('%.2500c', 'x') || 'damaged here' || printf('%.7500c', 'x')"));
       DamagePageHolding(old_db, "damaged here");
     },
     {"Backup 1", "Readable"},
     true},
    // A collation the older application registers, on its columns and an index.
    {"AnUnknownCollation",
     [](const fs::path& old_db) {
       RunSql(old_db,
              RedeclaredBackups("id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL COLLATE older_nocase, "
                                "timestamp INTEGER NOT NULL, directory_path TEXT NOT NULL COLLATE older_nocase, "
                                "drivers_count INTEGER NOT NULL, drivers_size INTEGER NOT NULL") +
                  "CREATE INDEX by_path ON backups(directory_path);" + BackupRow("Collated"),
              "OLDER_NOCASE");
     },
     {"Backup 1", "Collated"}},
    // Endless rows: its table renamed, a view in its place.
    {"AViewNamedBackups",
     [](const fs::path& old_db) {
       SqliteHelper::Database(old_db).Execute(
           "ALTER TABLE backups RENAME TO listed; CREATE VIEW backups(id, name, timestamp, directory_path, drivers_count, "
           "drivers_size) AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i, 'Endless', 0, "
           "'x' || i, 0, 0 FROM n");
     },
     {},
     true},
    // An overflow chain running back into itself, its row claiming 2 MiB.
    {"ALoopingOverflowChain",
     [](const fs::path& old_db) {
       SqliteHelper::Database(old_db).Execute(BackupRow("Before the loop") +
                                              BackupRow("Looping", AbsentDrive(), "printf('%.17000c', 'x')"));
       LoopLastOverflowChain(old_db, "backups");
     },
     {"Backup 1", "Before the loop"},
     true},
};

// The older file read the same way whatever this product holds: met in the update alone.
const DatabaseState kStatesOfTheUpdate[] = {
    // The root's second child led back to its first leaf: its rows read twice (ids 1, 2, 1, 2, 3),
    // the last leaf not at all.
    {"ADamagedTreeRepeatingALeaf",
     [](const fs::path& old_db) {
       FillThreeLeaves(old_db);
       LeadRootTo(old_db, "backups", {0, 0, 1});
     },
     {"Backup 1", "Second", "Third"},
     true},
    // Every child of the root the first leaf: its rows read again and again.
    {"ASharedLeaf",
     [](const fs::path& old_db) {
       FillThreeLeaves(old_db);
       LeadRootTo(old_db, "backups", std::vector<int>(281, 0));
     },
     {"Backup 1", "Second"},
     true},
    // An id that is no row key: SQLite's own row first, of no id, then one of id 1.
    {"APlainIdColumn",
     [](const fs::path& old_db) {
       SqliteHelper::Database(old_db).Execute(RedeclaredBackups(std::string("id INTEGER, ") + kOwnColumns, BackupRow("No id")));
     },
     {"No id", "Backup 1"}},
    // The largest id there is, then one that is no number.
    {"AnIdAtTheLimit",
     [](const fs::path& old_db) {
       SqliteHelper::Database(old_db).Execute(
           RedeclaredBackups(std::string("id, ") + kOwnColumns) + BackupRow("At the limit") + BackupRow("Named x") +
           "UPDATE backups SET id = 9223372036854775807 WHERE name = 'At the limit'; UPDATE backups SET id = 'x' WHERE "
           "name = 'Named x';");
     },
     {"Backup 1", "Named x", "At the limit"}},
    // As many columns as SQLite's table holds, most of them this product lacks.
    {"ManyMoreColumns",
     [](const fs::path& old_db) {
       std::string columns = "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, directory_path TEXT NOT NULL";
       for (int i = 0; i < 1997; ++i) columns += ", extra_" + std::to_string(i);
       SqliteHelper::Database(old_db).Execute(
           "ALTER TABLE backups RENAME TO listed; CREATE TABLE backups(" + columns +
           "); INSERT INTO backups(id, name, directory_path) SELECT id, name, directory_path FROM listed; DROP TABLE listed");
     },
     {"Backup 1"},
     true},
    // A CHECK that takes minutes a row (written by SQLite told to skip it): never evaluated.
    {"ASlowCheck",
     [](const fs::path& old_db) {
       SqliteHelper::Database(old_db).Execute(
           "PRAGMA ignore_check_constraints=ON;" +
           RedeclaredBackups("id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, " + std::string(kOwnColumns) +
                             ", CHECK(trim(printf('%.1000000c', 'x') || name, printf('%.80000c', 'z') || 'x') IS NOT NULL)") +
           BackupRow("Checked"));
     },
     {"Backup 1", "Checked"}},
    // A hot journal claiming the file held 4 GiB before the write: SQLite sets it to that size as
    // it rolls back.
    {"AJournalClaimingFourGiB",
     [](const fs::path& old_db) {
       SqliteHelper::Database(old_db).Execute(BackupRow("Committed"));
       LeaveAWriteCutShort(old_db, BackupRow("Cut short", AbsentDrive()), false);
       ClaimOriginalSize(fs::path(old_db) += "-journal", std::uint64_t{4} << 30);
     },
     {},
     true},
};

// The older edition's database and its logs in all.
std::uintmax_t DatabaseSize(const fs::path& old_db) {
  std::uintmax_t size = 0;
  for (const char* suffix : {"", "-wal", "-journal"}) {
    std::error_code missing;
    const auto file_size = fs::file_size(fs::path(old_db) += suffix, missing);
    if (!missing) size += file_size;
  }
  return size;
}

class OlderDatabaseStates : public PredecessorAtWorkAfterAKill,
                            public ::testing::WithParamInterface<std::tuple<OwnDatabase, DatabaseState>> {
 protected:
  // This product's database with the person's own two backups, and the rows it holds.
  std::vector<std::string> SeedOwnDatabase(OwnDatabase own) {
    std::vector<std::string> rows;
    if (own == OwnDatabase::kNone) {
      SeedOlderMsiEdition({.install_location = PredecessorLocation()});
      return rows;
    }
    if (own == OwnDatabase::kOlderEditionInstalledAgain) {
      SeedOlderMsiEdition({.install_location = PredecessorLocation()});
      SeedInstalledProduct({.version = "11.0.1.1"});
      fs::create_directories(SettingsFile("x").parent_path());
      fs::copy_file(OldSettings("drivers-backup.sqlite"), SettingsFile("drivers-backup.sqlite"));
      SqliteHelper::Database(SettingsFile("drivers-backup.sqlite")).Execute("DELETE FROM backups");
    } else {
      KillTheUpdateAfterItsRecord();
      rows.push_back("Backup 1");
    }
    for (const char* name : {"Mine", "Mine 2"}) {
      AddBackup(SettingsFile("drivers-backup.sqlite"), GetProgramDataDir() / "Backup", name, "own backup");
      rows.push_back(name);
    }
    return rows;
  }

  // This product's database as SQLite opens it in place: each row's name, and its folder holding
  // its files (one on a drive not attached named as it was).
  static std::vector<std::string> RowsInPlace() {
    SqliteHelper::Database database(SettingsFile("drivers-backup.sqlite"));
    auto select = database.Prepare("SELECT name, directory_path FROM backups ORDER BY id");
    std::vector<std::string> names;
    while (select.Step()) {
      names.push_back(select.ColumnText(0));
      const fs::path folder = select.ColumnText(1);
      if (folder.parent_path() == AbsentDrive()) continue;
      std::error_code ignored;
      EXPECT_TRUE(fs::is_directory(folder, ignored) && !fs::is_empty(folder, ignored)) << names.back() << " names " << folder;
    }
    return names;
  }
};

TEST_P(OlderDatabaseStates, AreCarriedAsSqliteReadsThemAndTheMigrationFinishes) {
  const auto& [own, state] = GetParam();
  auto rows = SeedOwnDatabase(own);
  state.leave(OldSettings("drivers-backup.sqlite"));
  // The older rows this product's database does not list yet are added after its own.
  for (const auto& row : state.rows) {
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  }
  const std::string old_bytes = winhost::testing::ReadTextFile(OldSettings("drivers-backup.sqlite"));
  const auto old_size = DatabaseSize(OldSettings("drivers-backup.sqlite"));

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(fs::exists(SettingsFile(std::string("drivers-backup.sqlite") + side))) << side;
  }
  for (const char* working : {"drivers-backup.msi-based-gw-merging.sqlite", "drivers-backup.msi-based-gw-snapshot.sqlite",
                              "drivers-backup.msi-based-gw.sqlite"}) {
    EXPECT_FALSE(fs::exists(SettingsFile(working))) << working;
  }
  EXPECT_EQ(RowsInPlace(), rows) << run.log;
  EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir())) << run.log;
  EXPECT_FALSE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
  // No file of this product's data past twice the older database (the run's log aside).
  for (const auto& entry : fs::recursive_directory_iterator(GetProgramDataDir())) {
    if (entry.is_regular_file() && entry.path().parent_path().filename() != "logs") {
      EXPECT_LE(entry.file_size(), 2 * old_size + (64 << 10)) << entry.path();
    }
  }
  if (state.kept) {
    // As it was, in a folder of its own, named; the next run finds nothing left to do.
    ASSERT_TRUE(fs::is_directory(KeptDatabases())) << run.log;
    const std::vector<fs::path> kept(fs::directory_iterator(KeptDatabases()), {});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(winhost::testing::ReadTextFile(kept[0] / "drivers-backup.sqlite"), old_bytes);
    EXPECT_THAT(run.log, HasSubstr("msi based gw backup database can't be read whole, kept as it was. path=" +
                                   OldSettings("drivers-backup.sqlite").string() + ". kept_dir=" + kept[0].string()));
    const auto next = Run({"--silent"});
    EXPECT_THAT(next.log, HasSubstr("latest version"));
  } else {
    EXPECT_FALSE(fs::exists(KeptDatabases())) << run.log;
  }
  if (std::string(state.name) == "AMountPointAnotherUserMade") {
    EXPECT_THAT(run.log, HasSubstr("left out of the migration: a link another user could have made. path=" +
                                   MountPoint().string()));
    EXPECT_FALSE(fs::exists(GetProgramDataDir() / "Drivers" / "cache"));
    EXPECT_TRUE(fs::exists(winhost::HostRoot() / "Program Files" / "Othervendor" / "Suite" / "file-1.dat"));
  }
  if (std::string(state.name) == "AJournalClaimingFourGiB") {
    EXPECT_THAT(run.log, HasSubstr("sqlite refused to grow a file past its bound. path=" +
                                   SettingsFile("drivers-backup.msi-based-gw-merging.sqlite").string()));
  }
  if (std::string(state.name) == "AJournalNamingAFileOutside") {
    EXPECT_EQ(winhost::testing::ReadTextFile(SystemFile()), "driver");
    EXPECT_THAT(run.log, HasSubstr("sqlite refused a file outside its database. operation=access. path=" +
                                   SystemFile().string()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, OlderDatabaseStates,
    ::testing::Combine(::testing::Values(OwnDatabase::kNone, OwnDatabase::kOlderEditionInstalledAgain,
                                         OwnDatabase::kFinishingRunAfterAKill),
                       ::testing::ValuesIn(kStates)),
    [](const auto& info) { return std::string(NameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name; });
INSTANTIATE_TEST_SUITE_P(
    StatesOfTheUpdate, OlderDatabaseStates,
    ::testing::Combine(::testing::Values(OwnDatabase::kNone), ::testing::ValuesIn(kStatesOfTheUpdate)),
    [](const auto& info) { return std::get<1>(info.param).name; });

}  // namespace
}  // namespace Scenarios
