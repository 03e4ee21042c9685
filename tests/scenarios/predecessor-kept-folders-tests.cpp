// The update of the MSI-based predecessor through the real setup executable, where the user kept
// backups or files of his own in or near the predecessor's folders: none of them goes with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "msi_helper/product.h"
#include "scenarios/held-calls.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "sqlite_helper/database.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;


// A backup folder of the user's own, and the tree that holds it, which must stay.
struct OwnBackupFolder {
  const char* name;
  std::function<fs::path()> folder;
  bool data_folders_deleted;  // its data folders hold none of the user's backups
  friend void PrintTo(const OwnBackupFolder& row, std::ostream* out) { *out << row.name; }
};

class PredecessorBackupFolders : public SilentRunScenario, public ::testing::WithParamInterface<OwnBackupFolder> {
 protected:
  static std::vector<std::string> BackupPaths() {
    SqliteHelper::Database database(SettingsFile("drivers-backup.sqlite"));
    auto select = database.Prepare("SELECT directory_path FROM backups ORDER BY id");
    std::vector<std::string> paths;
    while (select.Step()) paths.push_back(select.ColumnText(0));
    return paths;
  }
};

// The older backups stay in the default folder when the user chooses his own: both are kept,
// the default ones moved into this product with their rows.
TEST_P(PredecessorBackupFolders, KeepsTheUsersBackupsAndMovesTheDefaultOnes) {
  const OwnBackupFolder& row = GetParam();
  SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"});
  const fs::path own = row.folder();
  const fs::path old_settings = GetMsiBasedGwProgramDataDir() / "settings";
  winhost::testing::WriteTextFile(own / "Backup 2" / "driver.inf", "own backup");
  winhost::testing::WriteTextFile(old_settings / "driver-manager",
                                  nlohmann::json{{"drivers_backup_directory_path", own.string()}}.dump());
  {
    SqliteHelper::Database database(old_settings / "drivers-backup.sqlite");
    auto insert = database.Prepare(
        "INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size) VALUES('Backup 2', "
        "1700000000, ?1, 1, 100)");
    insert.Bind(1, (own / "Backup 2").string());
    insert.Run();
  }

  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_EQ(winhost::testing::ReadTextFile(own / "Backup 2" / "driver.inf"), "own backup");
  EXPECT_TRUE(fs::exists(GetProgramDataDir() / "Backup" / "Backup 1" / "driver.inf"));
  EXPECT_THAT(BackupPaths(),
              ElementsAre((GetProgramDataDir() / "Backup" / "Backup 1").string(), (own / "Backup 2").string()));
  EXPECT_THAT(winhost::testing::ReadTextFile(SettingsFile("backup")), HasSubstr(own.string()));
  EXPECT_EQ(fs::exists(GetMsiBasedGwProgramDataDir()), !row.data_folders_deleted);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PredecessorBackupFolders,
    ::testing::Values(
        OwnBackupFolder{"InThePerUserFolder", [] { return GetMsiBasedGwUserDataDir() / "MyBackups"; }, false},
        OwnBackupFolder{"InTheOldProgramFolder", [] { return OlderMsiEditionFolder() / "Backups"; }, true},
        OwnBackupFolder{"OutsideItsFolders", [] { return winhost::HostRoot() / "D" / "MyBackups"; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Backups found by where they are, not by the text of a setting: moved by the predecessor into its
// old program folder after a kill (its own setting names them), or reached through a junction into
// one of its trees.
struct BackupsByPlace {
  const char* name;
  bool moved_after_a_kill;  // otherwise named through a junction before the update
  std::function<fs::path()> folder;  // where they really lie
  friend void PrintTo(const BackupsByPlace& row, std::ostream* out) { *out << row.name; }
};

class PredecessorBackupsByPlace : public SilentRunScenario, public ::testing::WithParamInterface<BackupsByPlace> {};

TEST_P(PredecessorBackupsByPlace, StayWhereTheyAre) {
  SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"});
  const fs::path backups = GetParam().folder();
  const auto name_backups = [](const fs::path& folder) {
    winhost::testing::WriteTextFile(GetMsiBasedGwProgramDataDir() / "settings" / "driver-manager",
                                    nlohmann::json{{"drivers_backup_directory_path", folder.string()}}.dump());
  };
  if (GetParam().moved_after_a_kill) {
    HoldAt("MsiConfigureProductExW");
    ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
    fs::create_directories(backups);
    fs::rename(GetMsiBasedGwProgramDataDir() / "Backup" / "Backup 1", backups / "Backup 1");
    name_backups(backups);
  } else {
    const fs::path junction = winhost::HostRoot() / "D" / "MyBackups";
    PlantJunction(junction, backups);
    winhost::testing::WriteTextFile(backups / "Backup 1" / "driver.inf", "own backup");
    name_backups(junction);
  }

  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_TRUE(fs::exists(backups / "Backup 1" / "driver.inf")) << run.log;
}

INSTANTIATE_TEST_SUITE_P(
    Places, PredecessorBackupsByPlace,
    ::testing::Values(
        BackupsByPlace{"MovedIntoTheOldProgramFolderAfterAKill", true, [] { return OlderMsiEditionFolder() / "Backups"; }},
        BackupsByPlace{"ThroughAJunctionIntoTheOldProgramFolder", false,
                       [] { return OlderMsiEditionFolder() / "Backups"; }},
        BackupsByPlace{"ThroughAJunctionIntoTheDataFolder", false,
                       [] { return GetMsiBasedGwProgramDataDir() / "MyBackups"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Installed among the user's documents: the folder two levels above its location is his, and so
// is the shell's folder above it.
TEST_F(SilentRunScenario, APredecessorInstalledAmongTheUsersDocumentsLeavesThemInPlace) {
  const fs::path documents = winhost::HostRoot() / "Users" / "bob" / "Documents";
  SeedOlderMsiEdition({.install_location = documents / "Work" / "Tools" / "Gearwise" / ""});
  winhost::testing::WriteTextFile(documents / "Work" / "report.txt", "the user's own");

  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_EQ(winhost::testing::ReadTextFile(documents / "Work" / "report.txt"), "the user's own");
  EXPECT_TRUE(fs::is_directory(documents));
  EXPECT_THAT(run.log,
              HasSubstr("old folder not removed: not the msi based gw folder. path=" + (documents / "Work").string()));
}

}  // namespace
}  // namespace Scenarios
