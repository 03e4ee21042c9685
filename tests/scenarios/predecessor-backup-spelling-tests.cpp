// The predecessor's backup folder as its user or the system spelled it, through the real setup
// executable: another letter case and Windows separators still name the default folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "sqlite_helper/database.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;

// "<ProgramData>\telmoor\gearwise\BACKUP": the default folder in another spelling.
std::string OtherSpelling(const fs::path& folder) {
  std::string text = folder.parent_path().string();
  std::replace(text.begin(), text.end(), '/', '\\');
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text + "\\BACKUP";
}

using PredecessorBackupSpelling = SilentRunScenario;

// Rows written with the stored spelling move with the backups; the predecessor's removal then
// takes nothing the database still points to.
TEST_F(PredecessorBackupSpelling, RowsInTheStoredSpellingFollowTheBackupsToTheNewFolder) {
  const fs::path programs = root.path() / "Program Files (x86)";
  SeedOlderMsiEdition({.install_location = programs / "Telmoor" / "Gearwise" / "Application" / "bin"});
  const fs::path old_common = GetMsiBasedGwProgramDataDir();
  const std::string stored = OtherSpelling(old_common / "Backup");
  winhost::testing::WriteTextFile(old_common / "settings" / "driver-manager",
                                  nlohmann::json{{"drivers_backup_directory_path", stored + "\\"}}.dump());
  {
    SqliteHelper::Database database(old_common / "settings" / "drivers-backup.sqlite");
    auto update = database.Prepare("UPDATE backups SET directory_path = ?1");
    update.Bind(1, stored + "\\Backup 1");
    update.Run();
  }

  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 0) << run.log;

  const fs::path new_backup = GetProgramDataDir() / "Backup";
  EXPECT_TRUE(fs::exists(new_backup / "Backup 1" / "driver.inf"));
  SqliteHelper::Database database(GetProgramDataDir() / "settings" / "drivers-backup.sqlite");
  auto select = database.Prepare("SELECT directory_path FROM backups");
  ASSERT_TRUE(select.Step());
  EXPECT_EQ(select.ColumnText(0), new_backup.string() + "\\Backup 1");
  EXPECT_FALSE(fs::exists(SettingsFile("backup")));  // not taken for a folder of the user's own
  EXPECT_FALSE(fs::exists(old_common));
}

}  // namespace
}  // namespace Scenarios
