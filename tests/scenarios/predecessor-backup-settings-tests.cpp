// The backup settings of the desktop application ("driver-manager", carried over from the MSI-based
// predecessor, and "backup") through the real setup executable: only read, whatever state they are
// in; one that cannot be read keeps everything of the predecessor that may hold backups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "msi_helper/product.h"
#include "scenarios/held-calls.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/faults.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kBackupDirectoryKey = "drivers_backup_directory_path";

class PredecessorBackupSettings : public SilentRunScenario {
 protected:
  static fs::path OldSettings(const std::string& name) { return GetMsiBasedGwProgramDataDir() / "settings" / name; }
  // The person's own backups in the predecessor's old program folder, where its settings name them.
  static fs::path OwnBackups() { return OlderMsiEditionFolder() / "Backups"; }

  static void SeedPredecessorWithOwnBackups() {
    SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"});
    winhost::testing::WriteTextFile(OwnBackups() / "Backup 2" / "driver.inf", "own backup");
    winhost::testing::WriteTextFile(OldSettings("driver-manager"),
                                    nlohmann::json{{kBackupDirectoryKey, OwnBackups().string()}}.dump());
  }

  // The update killed in the predecessor's removal, after its record: the next run finishes it.
  static void KillTheUpdateAfterItsRecord() {
    HoldAt("MsiConfigureProductExW");
    ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
  }
};

// A setting cut short (a write cut by a power loss) or one whose reads fail, in the carried-over
// "driver-manager" of the update or in "backup" before the run that finishes the update.
struct UnreadableSetting {
  const char* name;
  const char* file;
  bool cut;          // otherwise its reads fail
  bool after_a_kill;
  friend void PrintTo(const UnreadableSetting& row, std::ostream* out) { *out << row.name; }
};

class PredecessorUnreadableBackupSetting : public PredecessorBackupSettings,
                                           public ::testing::WithParamInterface<UnreadableSetting> {};

TEST_P(PredecessorUnreadableBackupSetting, KeepsThePredecessorsDataAndProgramFolderAndTheSetting) {
  const UnreadableSetting& row = GetParam();
  SeedPredecessorWithOwnBackups();
  if (row.after_a_kill) KillTheUpdateAfterItsRecord();
  // The update carries the predecessor's "driver-manager" over as it is.
  const fs::path damaged = row.after_a_kill ? SettingsFile(row.file) : OldSettings(row.file);
  if (row.cut) winhost::testing::WriteTextFile(damaged, R"({"drivers_backup_directory_path": "C:\\Prog)");
  const std::string text = winhost::testing::ReadTextFile(damaged);
  if (!row.cut) {
    winhost::InjectFault({.operation = "CreateFileW", .target = SettingsFile(row.file).string(), .code = 5});
  }

  const auto run = Run({"--silent"});
  winhost::ClearFaults();
  // A run that could not carry the backups over says so, the one that finishes a killed update
  // too: the data stays on the plan for a later run.
  EXPECT_EQ(run.exit_code, 1) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_EQ(winhost::testing::ReadTextFile(SettingsFile(row.file)), text);
  EXPECT_EQ(winhost::testing::ReadTextFile(OwnBackups() / "Backup 2" / "driver.inf"), "own backup");
  EXPECT_TRUE(fs::exists(OldSettings("drivers-backup.sqlite")));
  EXPECT_TRUE(fs::exists(GetMsiBasedGwUserDataDir() / "settings" / "user-settings"));
  EXPECT_THAT(run.log, HasSubstr("migration failed, keeping msi based gw data"));
}

INSTANTIATE_TEST_SUITE_P(Settings, PredecessorUnreadableBackupSetting,
                         ::testing::Values(UnreadableSetting{"DriverManagerCut", "driver-manager", true, false},
                                           UnreadableSetting{"DriverManagerUnreadable", "driver-manager", false, false},
                                           UnreadableSetting{"BackupCut", "backup", true, true},
                                           UnreadableSetting{"BackupUnreadable", "backup", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The person returns to the default backup folder in this product after the update's record: the
// run that finishes the update leaves his choice as it is.
struct ReturnToTheDefault {
  const char* name;
  const char* backup;
  friend void PrintTo(const ReturnToTheDefault& row, std::ostream* out) { *out << row.name; }
};

class PredecessorBackupReturnToTheDefault : public PredecessorBackupSettings,
                                            public ::testing::WithParamInterface<ReturnToTheDefault> {};

TEST_P(PredecessorBackupReturnToTheDefault, StaysAfterTheFinishingRun) {
  SeedPredecessorWithOwnBackups();
  KillTheUpdateAfterItsRecord();
  ASSERT_THAT(winhost::testing::ReadTextFile(SettingsFile("backup")), HasSubstr(kBackupDirectoryKey));
  winhost::testing::WriteTextFile(SettingsFile("backup"), GetParam().backup);

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_EQ(winhost::testing::ReadTextFile(SettingsFile("backup")), GetParam().backup);
}

INSTANTIATE_TEST_SUITE_P(Choices, PredecessorBackupReturnToTheDefault,
                         ::testing::Values(ReturnToTheDefault{"KeyRemoved", R"({"language": "en"})"},
                                           ReturnToTheDefault{"EmptyObject", "{}"},
                                           ReturnToTheDefault{"EmptyValue", R"({"drivers_backup_directory_path": ""})"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
