// An update of the MSI-based predecessor killed after its record, with the predecessor's removal
// left to the next run: the predecessor may run meanwhile, and so may the new application. The
// run that finishes the update treats both as the whole update does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "filesystem_helper/tree-copy.h"
#include "installer-kernel/app-info-holder.h"
#include "msi_helper/product.h"
#include "predecessor-runs.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "sqlite_helper/database.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/testing/test-program.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr unsigned kWmClose = 0x0010;

TEST_F(PredecessorFinishingRun, ClosesTheRunningApplicationPolitelyAndStartsItAgain) {
  KillTheUpdateAfterItsRecord();
  // Not killable: only the polite close can end it.
  StartDesktopApplication({.program = version_dir / "Gearwise.exe", .close_after = 1, .unkillable = true});
  const auto starts = ProgramStarts("Gearwise.exe").size();

  const auto run = Run({"--silent", "--launch-desktop-after-install"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  const auto runs = winhost::testing::WaitForTestProgramRuns("Gearwise.exe", 2);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_THAT(runs.front().messages, Contains(kWmClose));
  EXPECT_TRUE(runs.front().exit_code.has_value()) << "ended by the removal, not by itself";
  const auto after = ProgramStarts("Gearwise.exe");
  ASSERT_EQ(after.size(), starts + 1);
  EXPECT_THAT(after.back(), Contains("--update-run"));
}

// What the person deleted in this product after the update's record stays deleted: a setting reset
// (its file gone) and a backup with its row.
TEST_F(PredecessorFinishingRun, BringsBackNothingThePersonDeleted) {
  KillTheUpdateAfterItsRecord();
  fs::remove(SettingsFile("driver-manager"));
  fs::remove_all(GetProgramDataDir() / "Backup" / "Backup 1");
  SqliteHelper::Database(SettingsFile("drivers-backup.sqlite")).Execute("DELETE FROM backups WHERE name = 'Backup 1'");

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_FALSE(fs::exists(SettingsFile("driver-manager")));
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "Backup" / "Backup 1"));
  // The predecessor wrote nothing since: its data goes.
  EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir())) << run.log;
}

// A backup folder the person chose in this product after the kill, inside the predecessor's data
// folder: it stays with that folder.
TEST_F(PredecessorFinishingRun, KeepsABackupFolderChosenInsideThePredecessorsData) {
  KillTheUpdateAfterItsRecord();
  const fs::path chosen = GetMsiBasedGwProgramDataDir() / "My Backups";
  winhost::testing::WriteTextFile(chosen / "Backup 2" / "driver.inf", "own backup");
  winhost::testing::WriteTextFile(SettingsFile("backup"),
                                  nlohmann::json{{"drivers_backup_directory_path", chosen.string()}}.dump());

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_EQ(winhost::testing::ReadTextFile(chosen / "Backup 2" / "driver.inf"), "own backup") << run.log;
}

// What the predecessor wrote after the kill: copied over before its data goes. What another user
// made in its data folder is not its data: left out and named, and the migration finishes.
struct WrittenAfterTheKill {
  const char* name;
  bool by_another_user;
  friend void PrintTo(const WrittenAfterTheKill& row, std::ostream* out) { *out << row.name; }
};

class PredecessorDataWrittenAfterTheKill : public PredecessorFinishingRun,
                                           public ::testing::WithParamInterface<WrittenAfterTheKill> {};

TEST_P(PredecessorDataWrittenAfterTheKill, IsCarriedOverUnlessAnotherUserMadeIt) {
  KillTheUpdateAfterItsRecord();
  const fs::path written = fs::path("Backup") / "Backup 2" / "driver.inf";
  if (GetParam().by_another_user) {
    ASSERT_TRUE(WriteFileAsStandardUser(GetMsiBasedGwProgramDataDir() / written, "his"));
  } else {
    winhost::testing::WriteTextFile(GetMsiBasedGwProgramDataDir() / written, "new backup");
  }

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_FALSE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
  EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir())) << run.log;
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "settings" / "old-versions"));
  if (GetParam().by_another_user) {
    EXPECT_FALSE(fs::exists(GetProgramDataDir() / written));
    EXPECT_THAT(run.log, HasSubstr("left out of the migration: another user could change it. path=" +
                                   (GetMsiBasedGwProgramDataDir() / "Backup" / "Backup 2").string()));
    EXPECT_THAT(Run({"--silent"}).log, HasSubstr("latest version"));
  } else {
    EXPECT_EQ(winhost::testing::ReadTextFile(GetProgramDataDir() / written), "new backup");
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, PredecessorDataWrittenAfterTheKill,
                         ::testing::Values(WrittenAfterTheKill{"ByThePredecessor", false},
                                           WrittenAfterTheKill{"ByAnotherUser", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the predecessor writes while it is being ended (its notifier's termination paused), in the
// whole update and in the run that finishes it: found afterwards, in this product or in its data
// kept.
struct EndedBy {
  const char* name;
  bool after_a_kill;
  friend void PrintTo(const EndedBy& row, std::ostream* out) { *out << row.name; }
};

class PredecessorWritesWhileEnded : public PredecessorFinishingRun, public ::testing::WithParamInterface<EndedBy> {
 protected:
  // Whether this product's copy or the predecessor's file kept at `relative` holds `text`.
  static bool FoundAfterwards(const fs::path& relative, const std::string& text) {
    for (const fs::path& folder : {GetProgramDataDir(), GetMsiBasedGwProgramDataDir()}) {
      std::error_code ignored;
      if (fs::exists(folder / relative, ignored) &&
          winhost::testing::ReadTextFile(folder / relative).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
};

TEST_P(PredecessorWritesWhileEnded, LosesNothingItWrote) {
  if (GetParam().after_a_kill) {
    KillTheUpdateAfterItsRecord();
  } else {
    SeedOlderMsiEdition({.install_location = PredecessorLocation()});
  }
  StartTestProgram(PredecessorLocation() / "notifier.exe", {.sleep_ms = 60'000});
  const fs::path backup = fs::path("Backup") / "Backup 2" / "driver.inf";
  const fs::path setting = fs::path("settings") / "driver-manager";

  bool reached = false;
  const auto run = RunActingAtPausedCall(
      {"--silent"}, "TerminateProcess", "notifier.exe",
      [&] {
        winhost::testing::WriteTextFile(GetMsiBasedGwProgramDataDir() / backup, "new backup");
        winhost::testing::WriteTextFile(GetMsiBasedGwProgramDataDir() / setting,
                                        nlohmann::json{{"scan_on_start", false}}.dump());
      },
      &reached);
  ASSERT_TRUE(reached) << run.log;
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_TRUE(FoundAfterwards(backup, "new backup")) << run.log;
  EXPECT_TRUE(FoundAfterwards(setting, "scan_on_start")) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Runs, PredecessorWritesWhileEnded,
                         ::testing::Values(EndedBy{"TheUpdate", false}, EndedBy{"TheFinishingRun", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class PredecessorWritesAfterTheKill : public PredecessorAtWorkAfterAKill,
                                      public ::testing::WithParamInterface<NextRunRow> {};

TEST_P(PredecessorWritesAfterTheKill, LosesNothingAndKeepsTheUsersNewBackupChoice) {
  PredecessorAtWork();
  // The user's choice in this product since the update's record.
  winhost::testing::WriteTextFile(SettingsFile("backup"),
                                  nlohmann::json{{"drivers_backup_directory_path", ChosenSince().string()}}.dump());

  const auto run = RunNext(GetParam().run);
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, GetParam().run == NextRun::SameVersion ? kNewVersion : NewerSetupProgramVersion());
  EXPECT_FALSE(fs::exists(SettingsFile("old-versions")));

  // The new backup is carried over with its row, and so is the changed setting, whose copy this
  // product still holds as it was made; then the predecessor's data goes.
  EXPECT_EQ(winhost::testing::ReadTextFile(GetProgramDataDir() / "Backup" / "Backup 2" / "driver.inf"), "new backup");
  EXPECT_THAT(ListedBackups(), ElementsAre("Backup 1", "Backup 2"));
  EXPECT_THAT(winhost::testing::ReadTextFile(SettingsFile("driver-manager")), HasSubstr("scan_on_start"));
  EXPECT_THAT(run.log, HasSubstr("carrying over msi based gw file changed after migration. path=" +
                                 OldSettings("driver-manager").string()));
  EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir())) << run.log;
  EXPECT_FALSE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
  EXPECT_THAT(winhost::testing::ReadTextFile(SettingsFile("backup")), HasSubstr(ChosenSince().string()));
}

INSTANTIATE_TEST_SUITE_P(NextRuns, PredecessorWritesAfterTheKill, kNextRuns,
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The person also changed this product's copy of the database since (a backup made in it) ----

class PredecessorAndProductBothWriteAfterTheKill : public PredecessorAtWorkAfterAKill {
 protected:
  // The predecessor at work after the kill, and a backup made in this product meanwhile.
  void BothWrite() {
    PredecessorAtWork();
    AddBackup(SettingsFile("drivers-backup.sqlite"), GetProgramDataDir() / "Backup", "Backup 3", "own backup");
  }

  // The predecessor's database as the merge reads it, this product's own copy.
  static fs::path TakenDatabase() { return SettingsFile("drivers-backup.msi-based-gw-merging.sqlite"); }

  // The migration finished: this product's database lists the person's backups and the
  // predecessor's (`rows`, in order), each in this product's Backup folder, and nothing of the
  // predecessor's database is set beside it; the predecessor and its data are gone.
  static void ExpectFinished(const winhost::testing::ProgramRunResult& run, const std::vector<std::string>& rows) {
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_EQ(ListedBackups(), rows) << run.log;
    for (const fs::path& left : {SettingsFile("drivers-backup.msi-based-gw.sqlite"), TakenDatabase(),
                                 FilesystemHelper::PassingName(TakenDatabase())}) {
      EXPECT_FALSE(fs::exists(left)) << left;
    }
    EXPECT_EQ(winhost::testing::ReadTextFile(GetProgramDataDir() / "Backup" / "Backup 2" / "driver.inf"), "new backup");
    EXPECT_THAT(winhost::testing::ReadTextFile(SettingsFile("driver-manager")), HasSubstr("scan_on_start"));
    EXPECT_FALSE(MsiHelper::FindRelatedProduct());
    EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir())) << run.log;
    EXPECT_FALSE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
    EXPECT_FALSE(fs::exists(SettingsFile("old-versions")));
  }

  // The person's rows first, then the predecessor's new one.
  const std::vector<std::string> kMerged = {"Backup 1", "Backup 3", "Backup 2"};
};

class BothChangedDatabaseOnTheNextRun : public PredecessorAndProductBothWriteAfterTheKill,
                                        public ::testing::WithParamInterface<NextRunRow> {};

TEST_P(BothChangedDatabaseOnTheNextRun, IsMergedIntoThisProductsAndTheMigrationFinishes) {
  BothWrite();

  const auto run = RunNext(GetParam().run);
  ExpectFinished(run, kMerged);
  EXPECT_THAT(run.log, HasSubstr("msi based gw backup rows merged into this product's. path=" +
                                 OldSettings("drivers-backup.sqlite").string() + ". new_path=" + SettingsFile("drivers-backup.sqlite").string() + ". rows_added=1"));
  EXPECT_THAT(Run({"--silent"}).log, HasSubstr("latest version"));
}

INSTANTIATE_TEST_SUITE_P(NextRuns, BothChangedDatabaseOnTheNextRun,
                         ::testing::Values(NextRunRow{"SameVersion", NextRun::SameVersion},
                                           NextRunRow{"NewerProgram", NextRun::NewerProgram}),
                         [](const auto& info) { return std::string(info.param.name); });

// The merge cannot read the predecessor's database (a full disk): its data stays, noted, and the
// run says so; the next run merges it.
TEST_F(PredecessorAndProductBothWriteAfterTheKill, AMergeThatFailsKeepsTheDataUntilTheNextRun) {
  BothWrite();
  winhost::InjectFault({.operation = "WriteFile",
                        .target = FilesystemHelper::PassingName(TakenDatabase()).string(),
                        .code = 112,
                        .times = 1});

  const auto failed = Run({"--silent"});
  winhost::ClearFaults();
  EXPECT_EQ(failed.exit_code, 1) << failed.log;
  EXPECT_THAT(failed.log, HasSubstr("msi based gw data not all carried over, kept where it is"));
  EXPECT_THAT(BackupRowNames(OldSettings("drivers-backup.sqlite")), ElementsAre("Backup 1", "Backup 2"));
  EXPECT_TRUE(fs::exists(SettingsFile("msi-based-gw-unfinished")));

  ExpectFinished(Run({"--silent"}), kMerged);
}

// The finishing run killed on its way through the merge (taking the predecessor's database, right
// after the rows went in) and the predecessor's removal after it; the predecessor may write its
// database again before the next run. That run lists each backup once, the one made since too.
enum class MergeCallOn { kAnything, kTakenDatabase, kTakenDatabaseWhileCopied };

struct KillAroundTheMerge {
  const char* name;
  const char* operation;
  MergeCallOn on;
  int skip;  // calls of the operation on that file before the one killed
  bool predecessor_writes_again;
  friend void PrintTo(const KillAroundTheMerge& row, std::ostream* out) { *out << row.name; }
};

class BothChangedDatabaseKilled : public PredecessorAndProductBothWriteAfterTheKill,
                                  public ::testing::WithParamInterface<KillAroundTheMerge> {};

TEST_P(BothChangedDatabaseKilled, IsMergedOnceByTheNextRun) {
  const auto& row = GetParam();
  BothWrite();
  std::optional<std::string> target;
  if (row.on == MergeCallOn::kTakenDatabase) target = TakenDatabase().string();
  if (row.on == MergeCallOn::kTakenDatabaseWhileCopied) target = FilesystemHelper::PassingName(TakenDatabase()).string();
  HoldAt(row.operation, target, row.skip);
  ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
  if (row.predecessor_writes_again) {
    AddBackup(OldSettings("drivers-backup.sqlite"), GetMsiBasedGwProgramDataDir() / "Backup", "Backup 4");
  }

  auto rows = kMerged;
  if (row.predecessor_writes_again) rows.push_back("Backup 4");
  ExpectFinished(Run({"--silent"}), rows);
}

INSTANTIATE_TEST_SUITE_P(
    Kills, BothChangedDatabaseKilled,
    ::testing::Values(KillAroundTheMerge{"TakingTheDatabase", "SetFileInformationByHandle:FileRenameInfo",
                                         MergeCallOn::kTakenDatabaseWhileCopied, 0, false},
                      // The removal of the taken database after the rows went in, before the
                      // record of the merge (the first call clears an earlier run's leftover).
                      KillAroundTheMerge{"AfterTheRowsWentIn", "DeleteFileW", MergeCallOn::kTakenDatabase, 1, false},
                      KillAroundTheMerge{"AfterTheMerge", "MsiConfigureProductExW", MergeCallOn::kAnything, 0, false},
                      KillAroundTheMerge{"AfterTheMergeThenWrittenAgain", "MsiConfigureProductExW", MergeCallOn::kAnything,
                                         0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A copy killed before it took its name, its leftover gone since ----

// The finishing run killed as the predecessor's changed setting takes its name (in place of this
// product's copy as made, or beside this product's own changed one), and the leftover removed
// since: the next run finds no copy and carries the setting again before the predecessor's data
// goes.
struct CopyKilledBeforeItsName {
  const char* name;
  bool changed_here;  // the person changed this product's copy too
  const char* copy_name;
  friend void PrintTo(const CopyKilledBeforeItsName& row, std::ostream* out) { *out << row.name; }
};

class SettingCopyKilledBeforeItsName : public PredecessorAtWorkAfterAKill,
                                       public ::testing::WithParamInterface<CopyKilledBeforeItsName> {};

TEST_P(SettingCopyKilledBeforeItsName, IsCarriedAgainOnceItsLeftoverIsGone) {
  const auto& row = GetParam();
  PredecessorAtWork();
  if (row.changed_here) {
    winhost::testing::WriteTextFile(
        SettingsFile("driver-manager"),
        nlohmann::json{{"drivers_backup_directory_path", OwnBackups().string()}, {"theme", "dark"}}.dump());
  }
  const fs::path copy = SettingsFile(row.copy_name);
  HoldAt("SetFileInformationByHandle:FileRenameInfo", FilesystemHelper::PassingName(copy).string());
  ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
  ASSERT_TRUE(fs::remove(FilesystemHelper::PassingName(copy)));

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  ASSERT_TRUE(fs::exists(copy)) << run.log;
  EXPECT_THAT(winhost::testing::ReadTextFile(copy), HasSubstr("scan_on_start"));
  EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir())) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Copies, SettingCopyKilledBeforeItsName,
                         ::testing::Values(CopyKilledBeforeItsName{"InPlaceOfTheCopyAsMade", false, "driver-manager"},
                                           CopyKilledBeforeItsName{"BesideThisProductsChangedOne", true,
                                                                   "driver-manager.msi-based-gw"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Killed in the copy of the predecessor's data, around a copy's record ----

// The copy of the predecessor's per-user settings, the last of its folders: the calls right
// before its record (the check that the copy is whole) and right after it (the copy taking its
// name), the database and the settings already copied.
struct KillInTheCopy {
  const char* name;
  const char* operation;
  friend void PrintTo(const KillInTheCopy& row, std::ostream* out) { *out << row.name; }
};

class PredecessorWritesAfterAKillInTheCopy
    : public PredecessorAtWorkAfterAKill,
      public ::testing::WithParamInterface<std::tuple<KillInTheCopy, NextRunRow>> {
 protected:
  // Whether `text` is in the file at `relative` in this product's data folder or in the
  // predecessor's.
  static bool FoundInEither(const fs::path& relative, const std::string& text) {
    return std::ranges::any_of(DataFolders(), [&](const fs::path& folder) {
      return winhost::testing::ReadTextFile(folder / relative).find(text) != std::string::npos;
    });
  }

  static bool RowFoundInEither(const std::string& name) {
    return std::ranges::any_of(DataFolders(), [&](const fs::path& folder) {
      const fs::path database = folder / "settings" / "drivers-backup.sqlite";
      return fs::exists(database) && std::ranges::count(BackupRowNames(database), name) == 1;
    });
  }

  static std::vector<fs::path> DataFolders() { return {GetProgramDataDir(), GetMsiBasedGwProgramDataDir()}; }
};

TEST_P(PredecessorWritesAfterAKillInTheCopy, LosesNothing) {
  const auto& [kill, next] = GetParam();
  PredecessorAtWork(HeldCall{kill.operation, (GetAppDataSettingsDir() / "user-settings.copying").string()});

  const auto run = RunNext(next.run);
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_FALSE(fs::exists(SettingsFile("old-versions")));
  EXPECT_TRUE(FoundInEither(fs::path("Backup") / "Backup 2" / "driver.inf", "new backup"));
  EXPECT_TRUE(RowFoundInEither("Backup 1"));
  EXPECT_TRUE(RowFoundInEither("Backup 2"));
  EXPECT_TRUE(FoundInEither(fs::path("settings") / "driver-manager", "scan_on_start"));
  EXPECT_EQ(winhost::testing::ReadTextFile(GetAppDataSettingsDir() / "user-settings"), "{}");
}

INSTANTIATE_TEST_SUITE_P(
    KillsAroundTheRecord, PredecessorWritesAfterAKillInTheCopy,
    ::testing::Combine(::testing::Values(KillInTheCopy{"BeforeTheRecord", "GetFileSizeEx"},
                                         KillInTheCopy{"AfterTheRecord", "SetFileInformationByHandle:FileRenameInfo"}),
                       kNextRuns),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace Scenarios
