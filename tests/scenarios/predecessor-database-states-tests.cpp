// The older edition's backup database in the states a real machine leaves it in, carried where
// this product holds a database of its own: read as SQLite reads it, nothing of it set beside
// this product's database, and the migration finishes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "predecessor-runs.h"
#include "scenarios/database-states.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "sqlite_helper/database.h"
#include "winhost/errors.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Where this product holds a database of its own when it meets the older edition's.
enum class OwnDatabase { kOlderEditionInstalledAgain, kFinishingRunAfterAKill };

struct DatabaseState {
  const char* name;
  // Leaves the older edition's database (or data) so; `old_db` is its path.
  std::function<void(const fs::path& old_db)> leave;
  std::vector<std::string> rows;  // the older edition's rows it adds, in order
  friend void PrintTo(const DatabaseState& state, std::ostream* out) { *out << state.name; }
};

void PrintTo(OwnDatabase own, std::ostream* out) {
  *out << (own == OwnDatabase::kOlderEditionInstalledAgain ? "InstalledAgain" : "AfterAKill");
}

fs::path OldBackupDir() { return GetMsiBasedGwProgramDataDir() / "Backup"; }
fs::path AbsentDrive() { return winhost::HostRoot() / "E" / "Backups"; }
fs::path MountPoint() { return GetMsiBasedGwProgramDataDir() / "Drivers" / "cache"; }

// The INSERT of a backup row named `name` in `folder`; its folder made with a file when in the
// older edition's Backup.
std::string BackupRow(const std::string& name, const fs::path& folder = OldBackupDir()) {
  if (folder == OldBackupDir()) winhost::testing::WriteTextFile(folder / name / "driver.inf", name);
  return "INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size) VALUES('" + name +
         "', 1700000000, '" + (folder / name).string() + "', 1, 100);";
}

const DatabaseState kStates[] = {
    {"WalWithItsLog", [](const fs::path& old_db) { WriteIntoUnfoldedLog(old_db, BackupRow("In the log")); },
     {"In the log"}},
    {"WalWithoutItsIndex",
     [](const fs::path& old_db) {
       WriteIntoUnfoldedLog(old_db, BackupRow("In the log"));
       fs::remove(fs::path(old_db) += "-shm");
     },
     {"In the log"}},
    {"AWriteCutShort",
     [](const fs::path& old_db) {
       SqliteHelper::Database(old_db).Execute(BackupRow("Committed"));
       std::string cut;
       for (int i = 0; i < 40; ++i) cut += BackupRow("Uncommitted " + std::to_string(i) + std::string(2000, 'x'), AbsentDrive());
       LeaveAWriteCutShort(old_db, cut);
     },
     {"Committed"}},
    {"ATableLackingAColumn",
     [](const fs::path& old_db) {
       SqliteHelper::Database database(old_db);
       database.Execute("ALTER TABLE backups DROP COLUMN drivers_size");
       database.Execute("INSERT INTO backups(name, timestamp, directory_path, drivers_count) VALUES('Sizeless', 1, '" +
                        (OldBackupDir() / "Sizeless").string() + "', 1)");
       winhost::testing::WriteTextFile(OldBackupDir() / "Sizeless" / "driver.inf", "sizeless");
     },
     {"Sizeless"}},
    {"ARowOnAnAbsentDrive",
     [](const fs::path& old_db) { SqliteHelper::Database(old_db).Execute(BackupRow("On drive E", AbsentDrive())); },
     {"On drive E"}},
    {"AMountPointAnotherUserMade",
     [](const fs::path&) {
       fs::create_directories(MountPoint());
       ASSERT_TRUE(MakeMountPointAsStandardUser(MountPoint(), SeedOtherVendorsFolder(6))) << winhost::GetLastError();
     },
     {}},
};

class OlderDatabaseStates : public PredecessorAtWorkAfterAKill,
                            public ::testing::WithParamInterface<std::tuple<OwnDatabase, DatabaseState>> {
 protected:
  // This product's database with the person's own two backups, and the rows it held before them.
  std::vector<std::string> SeedOwnDatabase(OwnDatabase own) {
    std::vector<std::string> rows;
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
    if (own == OwnDatabase::kOlderEditionInstalledAgain) rows.push_back("Backup 1");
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
  rows.insert(rows.end(), state.rows.begin(), state.rows.end());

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
  if (std::string(state.name) == "AMountPointAnotherUserMade") {
    EXPECT_THAT(run.log, HasSubstr("left out of the migration: a link another user could have made. path=" +
                                   MountPoint().string()));
    EXPECT_FALSE(fs::exists(GetProgramDataDir() / "Drivers" / "cache"));
    EXPECT_TRUE(fs::exists(winhost::HostRoot() / "Program Files" / "Othervendor" / "Suite" / "file-1.dat"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, OlderDatabaseStates,
    ::testing::Combine(::testing::Values(OwnDatabase::kOlderEditionInstalledAgain, OwnDatabase::kFinishingRunAfterAKill),
                       ::testing::ValuesIn(kStates)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == OwnDatabase::kOlderEditionInstalledAgain ? "InstalledAgain_"
                                                                                             : "AfterAKill_") +
             std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace Scenarios
