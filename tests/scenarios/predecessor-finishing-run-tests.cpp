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
#include "installer-kernel/app-info-holder.h"
#include "msi_helper/product.h"
#include "scenarios/adopted-programs.h"
#include "scenarios/held-calls.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "sqlite_helper/database.h"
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

struct HeldCall {
  std::string operation;
  std::optional<std::string> target;
};

class PredecessorFinishingRun : public SilentRunScenario {
 protected:
  // The update killed in the predecessor's removal, right after its record: the predecessor is
  // still installed with its data, and the note says its removal is pending. `before` changes the
  // predecessor's data before the update.
  void KillTheUpdateAfterItsRecord(const std::function<void()>& before = [] {}) {
    KillTheUpdateAt({"MsiConfigureProductExW"}, before);
    const auto record = InstallerKernel::AppInfoHolder().Get();
    ASSERT_TRUE(record);
    version_dir = WStringToPath(record->install_dir) / record->version;
  }

  // The update of the predecessor killed at the first call of `held.operation` (on `held.target`):
  // the predecessor is still installed.
  void KillTheUpdateAt(const HeldCall& held, const std::function<void()>& before = [] {}) {
    SeedOlderMsiEdition({.install_location = PredecessorLocation()});
    before();
    HoldAt(held.operation, held.target);
    ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
    ASSERT_TRUE(MsiHelper::FindRelatedProduct());
  }

  static fs::path PredecessorLocation() {
    return winhost::HostRoot() / "Program Files (x86)" / "Telmoor" / "Gearwise" / "Application" / "bin";
  }

  fs::path version_dir;
};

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

// What the predecessor wrote after the kill: copied over before its data goes, or, when that copy
// fails (a file another user could change), its data is kept.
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
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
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

// ---- The predecessor at work after the kill, then a run that removes it ----

// How the machine in that state is next updated: the same version offered (the run finishes the
// update), or a newer one, by the newer setup program started directly or reached through the
// self-update of the installed one.
enum class NextRun { SameVersion, NewerProgram, ThroughTheSelfUpdate };

struct NextRunRow {
  const char* name;
  NextRun run;
  friend void PrintTo(const NextRunRow& row, std::ostream* out) { *out << row.name; }
};

class PredecessorAtWorkAfterAKill : public PredecessorFinishingRun {
 protected:
  ~PredecessorAtWorkAfterAKill() override {
    std::error_code ignored;
    fs::remove_all(work_folder, ignored);
  }

  static fs::path OldSettings(const std::string& name) { return GetMsiBasedGwProgramDataDir() / "settings" / name; }

  static std::vector<std::string> BackupRowNames(const fs::path& database_path) {
    SqliteHelper::Database database(database_path);
    auto select = database.Prepare("SELECT name FROM backups ORDER BY id");
    std::vector<std::string> names;
    while (select.Step()) names.push_back(select.ColumnText(0));
    return names;
  }

  // The predecessor keeps its backups in a folder of the user's own, and, after the update is
  // killed (by default after its record), makes a new backup (its file, its row) and changes a
  // setting.
  void PredecessorAtWork(const std::optional<HeldCall>& kill = std::nullopt) {
    const auto own_backups = [] {
      winhost::testing::WriteTextFile(OldSettings("driver-manager"),
                                      nlohmann::json{{"drivers_backup_directory_path", OwnBackups().string()}}.dump());
    };
    if (kill) {
      KillTheUpdateAt(*kill, own_backups);
    } else {
      KillTheUpdateAfterItsRecord(own_backups);
    }
    winhost::testing::WriteTextFile(GetMsiBasedGwProgramDataDir() / "Backup" / "Backup 2" / "driver.inf", "new backup");
    {
      SqliteHelper::Database database(OldSettings("drivers-backup.sqlite"));
      database.Execute("INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size) "
                       "VALUES('Backup 2', 1700000000, 'Backup 2', 1, 100)");
    }
    winhost::testing::WriteTextFile(
        OldSettings("driver-manager"),
        nlohmann::json{{"drivers_backup_directory_path", OwnBackups().string()}, {"scan_on_start", false}}.dump());
  }

  winhost::testing::ProgramRunResult RunNext(NextRun next) {
    if (next == NextRun::SameVersion) return Run({"--silent"});
    // The newer version is offered as it is, not as the program's resource pins it.
    winhost::testing::WriteTextFile(root.path() / "resource-overrides" / "10" / "VERSION.missing", "");
    server.SetUpdateVersion(NewerSetupProgramVersion());
    const fs::path newer = CopyAsNewerSetupProgram(work_folder / "installer.exe");
    if (next == NextRun::NewerProgram) return Run({"--silent"}, {}, newer);
    server.ServeFile("installer.exe", newer);
    AdoptedPrograms adopted;
    auto run = Run({"--silent"});
    if (run.exit_code == 0) run.exit_code = AdoptedPrograms::WaitForStarted("installer.exe", std::chrono::seconds(300));
    run.log = SetupLogText();
    return run;
  }

  static fs::path OwnBackups() { return winhost::HostRoot() / "D" / "My Backups"; }
  static fs::path ChosenSince() { return winhost::HostRoot() / "D" / "Chosen Since"; }

  fs::path work_folder = root.path().parent_path() / (root.path().filename().string() + "-served");
};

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

  // The new backup is carried over; the changed database and setting, whose copies this product
  // holds, stay where the predecessor wrote them, and the log says so.
  EXPECT_EQ(winhost::testing::ReadTextFile(GetProgramDataDir() / "Backup" / "Backup 2" / "driver.inf"), "new backup");
  EXPECT_THAT(BackupRowNames(OldSettings("drivers-backup.sqlite")), ElementsAre("Backup 1", "Backup 2"));
  EXPECT_THAT(winhost::testing::ReadTextFile(OldSettings("driver-manager")), HasSubstr("scan_on_start"));
  for (const char* name : {"drivers-backup.sqlite", "driver-manager"}) {
    EXPECT_THAT(run.log, HasSubstr("msi based gw file changed after migration. path=" + OldSettings(name).string()));
  }
  EXPECT_THAT(winhost::testing::ReadTextFile(SettingsFile("backup")), HasSubstr(ChosenSince().string()));
}

const auto kNextRuns = ::testing::Values(NextRunRow{"SameVersion", NextRun::SameVersion},
                                         NextRunRow{"NewerProgram", NextRun::NewerProgram},
                                         NextRunRow{"ThroughTheSelfUpdate", NextRun::ThroughTheSelfUpdate});

INSTANTIATE_TEST_SUITE_P(NextRuns, PredecessorWritesAfterTheKill, kNextRuns,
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
