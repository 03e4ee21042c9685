// The MSI-based predecessor's data that an update could not all carry into this product: it stays
// where it is, the run says so, and a later run carries the rest over before anything of it goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "filesystem_helper/tree-copy.h"
#include "msi_helper/product.h"
#include "predecessor-runs.h"
#include "scenarios/machine-builders.h"
#include "sqlite_helper/database.h"
#include "winhost/faults.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The copy of the predecessor's backup database fails with a full disk, `times` times.
void FailTheDatabaseCopy(int times) {
  winhost::InjectFault({.operation = "WriteFile",
                        .target = (GetProgramDataDir() / "settings" / "drivers-backup.sqlite.copying").string(),
                        .code = 112,
                        .times = times});
}

constexpr const char* kNotCarried = "msi based gw data not all carried over, kept where it is. data_folders=";

class PredecessorDataNotAllCarried : public PredecessorAtWorkAfterAKill {
 protected:
  static fs::path OldBackup() { return GetMsiBasedGwProgramDataDir() / "Backup" / "Backup 1" / "driver.inf"; }

  static std::vector<std::string> BackupPaths(const fs::path& database_path) {
    SqliteHelper::Database database(database_path);
    auto select = database.Prepare("SELECT directory_path FROM backups ORDER BY id");
    std::vector<std::string> paths;
    while (select.Step()) paths.push_back(select.ColumnText(0));
    return paths;
  }

  // The run left the predecessor's data where it was, all of it, and said so.
  static void ExpectKeptAndReported(const winhost::testing::ProgramRunResult& run) {
    EXPECT_EQ(run.exit_code, 1) << run.log;
    EXPECT_THAT(run.log, HasSubstr(kNotCarried));
    EXPECT_THAT(run.log, HasSubstr(GetMsiBasedGwProgramDataDir().string()));
    EXPECT_TRUE(fs::exists(OldBackup()));
    EXPECT_THAT(BackupRowNames(OldSettings("drivers-backup.sqlite")), Contains("Backup 1"));
    EXPECT_TRUE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
  }

  // The run carried the rest over: the backup and its row in this product. The predecessor's data
  // then goes, unless a setting of its own cannot be read (it might name a backup folder there).
  static void ExpectFinished(const winhost::testing::ProgramRunResult& run, bool data_goes = true) {
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_TRUE(fs::exists(GetProgramDataDir() / "Backup" / "Backup 1" / "driver.inf"));
    EXPECT_THAT(BackupPaths(SettingsFile("drivers-backup.sqlite")),
                ElementsAre((GetProgramDataDir() / "Backup" / "Backup 1").string()));
    EXPECT_EQ(fs::exists(GetMsiBasedGwProgramDataDir()), !data_goes) << run.log;
    EXPECT_FALSE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
  }
};

// What keeps a migration from carrying everything, and how it comes right before the next run.
// Or the next run is an uninstall: it leaves the predecessor's data where it is (the person's) and
// names each of its folders where the line outlives the uninstall.
struct Hindrance {
  const char* name;
  std::function<void()> cause;
  std::function<void()> mend;
  bool data_goes;
  bool then_uninstall = false;
  friend void PrintTo(const Hindrance& row, std::ostream* out) { *out << row.name; }
};

class PredecessorMigrationHindered : public PredecessorDataNotAllCarried,
                                     public ::testing::WithParamInterface<Hindrance> {};

TEST_P(PredecessorMigrationHindered, IsReportedAndFinishedByTheNextRun) {
  SeedOlderMsiEdition({.install_location = PredecessorLocation()});
  GetParam().cause();

  const auto first = Run({"--silent"});
  winhost::ClearFaults();
  ExpectKeptAndReported(first);
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());

  GetParam().mend();
  if (GetParam().then_uninstall) {
    const auto uninstall = Run({"--silent", "--uninstall"});
    EXPECT_EQ(uninstall.exit_code, 0) << PrivateLogText();
    EXPECT_FALSE(InstallerKernel::AppInfoHolder().GetUninstallStarted());
    EXPECT_TRUE(fs::exists(OldBackup()));
    for (const fs::path& folder : {GetMsiBasedGwProgramDataDir(), GetMsiBasedGwUserDataDir()}) {
      if (fs::exists(folder)) {
        EXPECT_THAT(PrivateLogText(), HasSubstr("left for good: the older edition's data stays where it is, not all "
                                                "of it carried over into this product. path=" + folder.string()));
      }
    }
    // Its old program folder, kept with its data by the update, stays with it.
    const fs::path old_folder = PredecessorLocation().parent_path().parent_path();
    ASSERT_TRUE(fs::exists(old_folder));
    EXPECT_THAT(PrivateLogText(),
                HasSubstr("left for good: an old folder an update left stays where it is. path=" + old_folder.string()));
    return;
  }
  const auto next = Run({"--silent"});
  ExpectFinished(next, GetParam().data_goes);
  EXPECT_EQ(InstallerKernel::AppInfoHolder().Get()->version, kNewVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Hindrances, PredecessorMigrationHindered,
    ::testing::Values(Hindrance{"TheDatabaseCopyFailsOnce", [] { FailTheDatabaseCopy(1); }, [] {}, true},
                      Hindrance{"TheDatabaseCopyFailsOnceThenAnUninstall", [] { FailTheDatabaseCopy(1); }, [] {}, false,
                                true},
                      // Caught half-written: where its backups are is unknown. The desktop
                      // application writes its copy whole again.
                      Hindrance{"ACutSetting",
                                [] {
                                  winhost::testing::WriteTextFile(
                                      GetMsiBasedGwProgramDataDir() / "settings" / "driver-manager",
                                      R"({"drivers_backup_directory_path": "C:\\Pro)");
                                },
                                [] {
                                  winhost::testing::WriteTextFile(GetProgramDataDir() / "settings" / "driver-manager",
                                                                  "{}");
                                },
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// A newer setup program that meets the same hindrance keeps the data too; a run after it carries it.
TEST_F(PredecessorDataNotAllCarried, IsKeptByANewerSetupProgramUntilCarried) {
  SeedOlderMsiEdition({.install_location = PredecessorLocation()});
  FailTheDatabaseCopy(2);
  ExpectKeptAndReported(Run({"--silent"}));

  ExpectKeptAndReported(RunNext(NextRun::NewerProgram));
  EXPECT_EQ(InstallerKernel::AppInfoHolder().Get()->version, NewerSetupProgramVersion());

  winhost::ClearFaults();
  ExpectFinished(Run({"--silent"}));
}

// This product installed, then the older edition installed again and at work: none of this
// product's files was ever a copy of the predecessor's, and both made a backup in a folder named
// "Backup 1". The next update keeps this product's database and backups as they are, merges the
// predecessor's rows into it with their backups carried over (its "Backup 1" under a name of its
// own), and finishes the migration.
class OlderEditionInstalledAgain : public PredecessorDataNotAllCarried {
 protected:
  void SetUp() override {
    PredecessorDataNotAllCarried::SetUp();
    SeedOlderMsiEdition({.install_location = PredecessorLocation()});
    SeedInstalledProduct({.version = "11.0.1.1"});
    fs::create_directories(GetProgramDataDir() / "settings");
    for (const char* name : {"drivers-backup.sqlite", "driver-manager"}) {
      fs::copy_file(OldSettings(name), SettingsFile(name), fs::copy_options::overwrite_existing);
    }
    SqliteHelper::Database(SettingsFile("drivers-backup.sqlite")).Execute("DELETE FROM backups");
    AddBackup(SettingsFile("drivers-backup.sqlite"), OwnBackupDir(), "Backup 1", "own backup");
    AddBackup(OldSettings("drivers-backup.sqlite"), GetMsiBasedGwProgramDataDir() / "Backup", "Backup 2");
  }

  static fs::path OwnBackupDir() { return GetProgramDataDir() / "Backup"; }

  // Finished: this product's backup as it was, the predecessor's two listed after it, each in a
  // folder of its own holding its files; nothing set beside, a setting both hold alike single.
  static void ExpectMerged(const winhost::testing::ProgramRunResult& run) {
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_FALSE(MsiHelper::FindRelatedProduct());
    EXPECT_THAT(ListedBackups(), ElementsAre("Backup 1", "Backup 1", "Backup 2"));
    EXPECT_THAT(BackupPaths(SettingsFile("drivers-backup.sqlite")),
                ElementsAre((OwnBackupDir() / "Backup 1").string(), (OwnBackupDir() / "Backup 1.msi-based-gw").string(),
                            (OwnBackupDir() / "Backup 2").string()));
    EXPECT_EQ(winhost::testing::ReadTextFile(OwnBackupDir() / "Backup 1" / "driver.inf"), "own backup");
    EXPECT_TRUE(fs::exists(OwnBackupDir() / "Backup 1.msi-based-gw" / "driver.inf"));
    EXPECT_EQ(winhost::testing::ReadTextFile(OwnBackupDir() / "Backup 2" / "driver.inf"), "new backup");
    EXPECT_FALSE(fs::exists(OwnBackupDir() / "Backup 1" / "driver.msi-based-gw.inf"));
    EXPECT_FALSE(fs::exists(OwnBackupDir() / "Backup 1.msi-based-gw-2"));
    EXPECT_FALSE(fs::exists(SettingsFile("drivers-backup.msi-based-gw.sqlite")));
    EXPECT_FALSE(fs::exists(SettingsFile("driver-manager.msi-based-gw")));
    EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir())) << run.log;
    EXPECT_FALSE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
  }
};

TEST_F(OlderEditionInstalledAgain, IsMergedAndRemoved) {
  const auto run = Run({"--silent"});
  ExpectMerged(run);
  EXPECT_THAT(run.log, HasSubstr("carried beside this product's. path=" +
                                 (GetMsiBasedGwProgramDataDir() / "Backup" / "Backup 1").string() +
                                 ". new_path=" + (OwnBackupDir() / "Backup 1.msi-based-gw").string()));

  // Nothing left to carry: the next run finds the latest version installed.
  const auto next = Run({"--silent"});
  EXPECT_THAT(next.log, HasSubstr("latest version"));
  EXPECT_THAT(next.log, Not(HasSubstr(kNotCarried)));
}

// The update killed on its way: as the predecessor's backup carried apart takes its name, and
// right after the rows went in (before the merge is recorded). The next update lists each backup
// once.
struct KillInTheMerge {
  const char* name;
  const char* operation;
  std::function<fs::path()> target;
  int skip;
  friend void PrintTo(const KillInTheMerge& row, std::ostream* out) { *out << row.name; }
};

class OlderEditionInstalledAgainKilled : public OlderEditionInstalledAgain,
                                         public ::testing::WithParamInterface<KillInTheMerge> {};

TEST_P(OlderEditionInstalledAgainKilled, IsMergedOnceByTheNextUpdate) {
  HoldAt(GetParam().operation, GetParam().target().string(), GetParam().skip);
  ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
  ExpectMerged(Run({"--silent"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kills, OlderEditionInstalledAgainKilled,
    ::testing::Values(
        KillInTheMerge{"AsTheBackupCarriedApartTakesItsName", "SetFileInformationByHandle:FileRenameInfo",
                       [] { return FilesystemHelper::PassingName(GetProgramDataDir() / "Backup" / "Backup 1.msi-based-gw" / "driver.inf"); },
                       0},
        // The first removal clears an earlier run's leftover.
        KillInTheMerge{"AfterTheRowsWentIn", "DeleteFileW",
                       [] { return GetProgramDataDir() / "settings" / "drivers-backup.msi-based-gw-merging.sqlite"; }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
