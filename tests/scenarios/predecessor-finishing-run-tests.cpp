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

// What the predecessor wrote after the kill: copied over before its data goes, or, when that copy
// fails (a file another user could change), its data is kept and the run says so.
struct WrittenAfterTheKill {
  const char* name;
  bool by_another_user;
  friend void PrintTo(const WrittenAfterTheKill& row, std::ostream* out) { *out << row.name; }
};

class PredecessorDataWrittenAfterTheKill : public PredecessorFinishingRun,
                                           public ::testing::WithParamInterface<WrittenAfterTheKill> {};

TEST_P(PredecessorDataWrittenAfterTheKill, IsCarriedOverOrKeptWithTheRest) {
  KillTheUpdateAfterItsRecord();
  const fs::path written = fs::path("Backup") / "Backup 2" / "driver.inf";
  if (GetParam().by_another_user) {
    ASSERT_TRUE(WriteFileAsStandardUser(GetMsiBasedGwProgramDataDir() / written, "new backup"));
  } else {
    winhost::testing::WriteTextFile(GetMsiBasedGwProgramDataDir() / written, "new backup");
  }

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, GetParam().by_another_user ? 1 : 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_EQ(fs::exists(SettingsFile("msi-based-gw-unfinished")), GetParam().by_another_user);
  if (GetParam().by_another_user) {
    EXPECT_FALSE(fs::exists(GetProgramDataDir() / written));
    EXPECT_EQ(winhost::testing::ReadTextFile(GetMsiBasedGwProgramDataDir() / written), "new backup");
    EXPECT_TRUE(fs::exists(GetMsiBasedGwProgramDataDir() / "settings" / "driver-manager"));
  } else {
    EXPECT_EQ(winhost::testing::ReadTextFile(GetProgramDataDir() / written), "new backup");
    EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir()));
  }
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "settings" / "old-versions"));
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

  // The new backup is carried over, and so are the changed database and setting, whose copies
  // this product still holds as they were made; then the predecessor's data goes.
  EXPECT_EQ(winhost::testing::ReadTextFile(GetProgramDataDir() / "Backup" / "Backup 2" / "driver.inf"), "new backup");
  EXPECT_THAT(BackupRowNames(SettingsFile("drivers-backup.sqlite")), ElementsAre("Backup 1", "Backup 2"));
  EXPECT_THAT(winhost::testing::ReadTextFile(SettingsFile("driver-manager")), HasSubstr("scan_on_start"));
  for (const char* name : {"drivers-backup.sqlite", "driver-manager"}) {
    EXPECT_THAT(run.log, HasSubstr("carrying over msi based gw file changed after migration. path=" +
                                   OldSettings(name).string()));
  }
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
    AddBackupRow(SettingsFile("drivers-backup.sqlite"), "Backup 3");
  }

  static void AddBackupRow(const fs::path& database, const std::string& name) {
    SqliteHelper::Database(database).Execute(
        "INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size) VALUES('" + name +
        "', 1700000100, '" + name + "', 1, 100)");
  }

  // Where the predecessor's database goes beside this product's, the `number`th time.
  static fs::path Beside(int number = 1) {
    return SettingsFile(number == 1 ? "drivers-backup.msi-based-gw.sqlite"
                                    : "drivers-backup.msi-based-gw-" + std::to_string(number) + ".sqlite");
  }

  using Rows = std::vector<std::string>;

  // The migration finished: this product's database as the person left it, the predecessor's
  // beside it, once per version carried (`beside_rows`, in order), no other copy of it, the
  // predecessor and its data gone.
  static void ExpectFinished(const winhost::testing::ProgramRunResult& run, const std::vector<Rows>& beside_rows) {
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_THAT(BackupRowNames(SettingsFile("drivers-backup.sqlite")), ElementsAre("Backup 1", "Backup 3"));
    for (int number = 1; number <= static_cast<int>(beside_rows.size()); ++number) {
      ASSERT_TRUE(fs::exists(Beside(number))) << run.log;
      EXPECT_EQ(BackupRowNames(Beside(number)), beside_rows[number - 1]);
      EXPECT_FALSE(fs::exists(FilesystemHelper::PassingName(Beside(number))));
    }
    EXPECT_FALSE(fs::exists(Beside(static_cast<int>(beside_rows.size()) + 1))) << run.log;
    EXPECT_EQ(winhost::testing::ReadTextFile(GetProgramDataDir() / "Backup" / "Backup 2" / "driver.inf"), "new backup");
    EXPECT_THAT(winhost::testing::ReadTextFile(SettingsFile("driver-manager")), HasSubstr("scan_on_start"));
    EXPECT_FALSE(MsiHelper::FindRelatedProduct());
    EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir())) << run.log;
    EXPECT_FALSE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
    EXPECT_FALSE(fs::exists(SettingsFile("old-versions")));
  }
};

class BothChangedFileOnTheNextRun : public PredecessorAndProductBothWriteAfterTheKill,
                                    public ::testing::WithParamInterface<NextRunRow> {};

TEST_P(BothChangedFileOnTheNextRun, IsCarriedBesideThisProductsAndTheMigrationFinishes) {
  BothWrite();

  const auto run = RunNext(GetParam().run);
  ExpectFinished(run, {{"Backup 1", "Backup 2"}});
  EXPECT_THAT(run.log, HasSubstr("msi based gw file changed on both sides, carried beside this product's. path=" +
                                 OldSettings("drivers-backup.sqlite").string() + ". new_path=" + Beside().string() +
                                 ". kept_path=" + SettingsFile("drivers-backup.sqlite").string()));
  EXPECT_THAT(Run({"--silent"}).log, HasSubstr("latest version"));
}

INSTANTIATE_TEST_SUITE_P(NextRuns, BothChangedFileOnTheNextRun,
                         ::testing::Values(NextRunRow{"SameVersion", NextRun::SameVersion},
                                           NextRunRow{"NewerProgram", NextRun::NewerProgram}),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy beside fails (a full disk): the predecessor's data stays, noted, and the run says so;
// the next run carries it beside.
TEST_F(PredecessorAndProductBothWriteAfterTheKill, ACopyBesideThatFailsKeepsTheDataUntilTheNextRun) {
  BothWrite();
  winhost::InjectFault(
      {.operation = "WriteFile", .target = FilesystemHelper::PassingName(Beside()).string(), .code = 112, .times = 1});

  const auto failed = Run({"--silent"});
  winhost::ClearFaults();
  EXPECT_EQ(failed.exit_code, 1) << failed.log;
  EXPECT_THAT(failed.log, HasSubstr("msi based gw data not all carried over, kept where it is"));
  EXPECT_THAT(BackupRowNames(OldSettings("drivers-backup.sqlite")), ElementsAre("Backup 1", "Backup 2"));
  EXPECT_TRUE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
  EXPECT_FALSE(fs::exists(Beside()));

  ExpectFinished(Run({"--silent"}), {{"Backup 1", "Backup 2"}});
}

// The finishing run killed on its way through the copy beside (whole under its passing name
// before and after its record, then named) and the predecessor's removal after it; the predecessor
// may write its database again before the next run. That run makes no second copy of what was
// carried, and carries beside again only what changed since.
struct KillAroundTheCopyBeside {
  const char* name;
  const char* operation;
  bool on_the_copy;  // the call is made on the copy beside under its passing name
  bool predecessor_writes_again;
  friend void PrintTo(const KillAroundTheCopyBeside& row, std::ostream* out) { *out << row.name; }
};

class BothChangedFileKilled : public PredecessorAndProductBothWriteAfterTheKill,
                              public ::testing::WithParamInterface<KillAroundTheCopyBeside> {};

TEST_P(BothChangedFileKilled, IsCarriedOnceByTheNextRun) {
  const auto& row = GetParam();
  BothWrite();
  HoldAt(row.operation, row.on_the_copy ? std::optional(FilesystemHelper::PassingName(Beside()).string()) : std::nullopt);
  ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
  if (row.predecessor_writes_again) AddBackupRow(OldSettings("drivers-backup.sqlite"), "Backup 4");

  const Rows carried = {"Backup 1", "Backup 2"};
  if (row.predecessor_writes_again) {
    ExpectFinished(Run({"--silent"}), {carried, {"Backup 1", "Backup 2", "Backup 4"}});
  } else {
    ExpectFinished(Run({"--silent"}), {carried});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, BothChangedFileKilled,
    ::testing::Values(KillAroundTheCopyBeside{"BeforeTheRecord", "GetFileSizeEx", true, false},
                      KillAroundTheCopyBeside{"AfterTheRecord", "SetFileInformationByHandle:FileRenameInfo", true, false},
                      KillAroundTheCopyBeside{"AfterTheCopy", "MsiConfigureProductExW", false, false},
                      KillAroundTheCopyBeside{"AfterTheCopyThenWrittenAgain", "MsiConfigureProductExW", false, true}),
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
