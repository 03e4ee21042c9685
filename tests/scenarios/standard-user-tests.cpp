// What a standard user of a shared machine plants in the data folder below ProgramData before an
// elevated run: through the real executable, another vendor's folder that the planting aims at is
// the same after the run and after the restart, and an earlier version's data is all kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"
#include "winreg/reg-key.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using winhost::testing::SnapshotTree;

constexpr const char* kCurrentVersion = "11.0.20575.1481";
constexpr const char* kOlderVersion = "10.3.0.2";

fs::path DataDir() { return GetProgramDataDir(); }

class StandardUserPlanting : public SilentRunScenario {
 protected:
  // The data folder as the elevated program must leave it: the Administrators', protected; the
  // company folder the Administrators' (its rights are other products' too).
  static void ExpectDataFolderSecured() {
    for (const fs::path& folder : {DataDir().parent_path(), DataDir()}) {
      const auto security = winhost::GetEntrySecurity(folder);
      ASSERT_TRUE(security && security->exists) << folder;
      EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder))) << folder;
      EXPECT_TRUE(security->owned_by_administrator) << folder;
      if (folder == DataDir()) EXPECT_TRUE(security->protected_rights) << folder;
    }
  }

  // The vendor's folder is as it was after the run and after the restart.
  void ExpectUntouchedAfterRunAndReboot(const std::map<std::string, std::string>& before) {
    EXPECT_EQ(SnapshotTree(victim), before) << "after the run";
    winhost::RunPendingRebootOperations();
    EXPECT_EQ(SnapshotTree(victim), before) << "after the restart";
  }

  const fs::path victim = SeedOtherVendorsFolder();
};

// ---- The planted cases, one shape: plant, run, the vendor's folder stays ----

struct PlantingRow {
  const char* name;
  const char* installed_version;  // nullptr: nothing installed
  std::function<void(const fs::path& victim)> plant;
  std::vector<std::string> arguments;
  int exit_code;  // 1: the installed version is the latest
};

void PrintTo(const PlantingRow& row, std::ostream* out) { *out << row.name; }

class PlantedBeforeTheRun : public StandardUserPlanting, public ::testing::WithParamInterface<PlantingRow> {};

const PlantingRow kPlantingRows[] = {
    {"LogsFolderAJunction", kCurrentVersion,
     [](const fs::path& victim) { ASSERT_TRUE(MakeJunctionAsStandardUser(DataDir() / "logs", victim)); }, {"--silent"}, 1},
    {"UnsentEventsAJunction", kCurrentVersion,
     [](const fs::path& victim) {
       ASSERT_TRUE(MakeJunctionAsStandardUser(DataDir() / "statistics" / "unsent-events", victim));
     },
     {"--silent"}, 1},
    {"OldVersionsNoteNamesAForeignFolder", kCurrentVersion,
     [](const fs::path& victim) {
       const nlohmann::json note = {
           {"old-versions", {{"folders", {victim.string()}}, {"empty_folders", {victim.parent_path().string()}},
                             {"keep_msi_based_data", false}}}};
       ASSERT_TRUE(WriteFileAsStandardUser(DataDir() / "settings" / "old-versions", note.dump()));
     },
     {"--silent"}, 1},
    {"OldVersionsNoteBeforeAnUpdate", kOlderVersion,
     [](const fs::path& victim) {
       const nlohmann::json note = {
           {"old-versions", {{"folders", {victim.string()}}, {"empty_folders", nlohmann::json::array()},
                             {"keep_msi_based_data", false}}}};
       ASSERT_TRUE(WriteFileAsStandardUser(DataDir() / "settings" / "old-versions", note.dump()));
     },
     {"--silent"}, 0},
    {"MigratedUserMarkerALinkToAFile", kCurrentVersion,
     [](const fs::path& victim) {
       ASSERT_TRUE(MakeFileLinkAsStandardUser(DataDir() / "settings" / "migrated-user-by-version", victim / "file-1.dat"));
     },
     {"--silent"}, 1},
    {"CompanyFolderAJunctionBeforeTheFirstInstall", nullptr,
     [](const fs::path& victim) {
       winhost::testing::WriteTextFile(victim / "Gearwise" / "app-info", "the vendor's own");
       ASSERT_TRUE(MakeJunctionAsStandardUser(DataDir().parent_path(), victim));
     },
     {"--silent"}, 0},
    {"ProductFolderAJunctionBeforeTheFirstInstall", nullptr,
     [](const fs::path& victim) {
       winhost::testing::WriteTextFile(victim / "app-info", "the vendor's own");
       ASSERT_TRUE(MakeJunctionAsStandardUser(DataDir(), victim));
     },
     {"--silent"}, 0},
    {"MigrationTargetsParentAJunction", nullptr,
     [](const fs::path& victim) {
       SeedOlderMsiEdition({.install_location = winhost::HostRoot() / "Program Files (x86)" / "Telmoor" / "Gearwise" /
                                                    "Application" / "bin",
                            .service = false});
       ASSERT_TRUE(MakeJunctionAsStandardUser(DataDir().parent_path(), victim));
     },
     {"--silent"}, 0},
};

TEST_P(PlantedBeforeTheRun, TheVendorsFolderStaysAndTheDataFolderIsSecured) {
  const auto& row = GetParam();
  if (row.installed_version) SeedInstalledProduct({.version = row.installed_version, .launch_app = false});
  row.plant(victim);
  const auto before = SnapshotTree(victim);

  const auto run = Run(row.arguments);
  EXPECT_EQ(run.exit_code, row.exit_code) << run.log;
  ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(60)));

  EXPECT_THAT(run.log, HasSubstr("owner=mallory"));  // the planted entry's removal is logged
  ExpectDataFolderSecured();
  ExpectUntouchedAfterRunAndReboot(before);
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedBeforeTheRun, ::testing::ValuesIn(kPlantingRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A data folder a standard user made before the install, and a file held during the uninstall ----

TEST_F(StandardUserPlanting, AFolderHeMadeIsReplacedAndHeCannotSwapItDuringTheUninstall) {
  ASSERT_TRUE(WriteFileAsStandardUser(DataDir() / "settings" / "app-config.json", "{}"));
  const auto install = Run({"--silent"});
  ASSERT_EQ(install.exit_code, 0) << install.log;
  ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(60)));
  ExpectDataFolderSecured();
  EXPECT_FALSE(WriteFileAsStandardUser(DataDir() / "held", "x"));

  // He holds a file of the data folder open through the uninstall, then tries the swap.
  const fs::path held = DataDir() / "settings" / "app-config.json";
  ASSERT_TRUE(fs::exists(held));
  winhost::LockPath(held);
  const auto before = SnapshotTree(victim);
  const auto uninstall = Run({"--silent", "--uninstall"});
  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.log;
  ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(60)));
  EXPECT_FALSE(RenameAsStandardUser(DataDir(), DataDir().parent_path() / "moved"));
  EXPECT_FALSE(MakeJunctionAsStandardUser(DataDir().parent_path() / "Gearwise2", victim));
  ExpectUntouchedAfterRunAndReboot(before);
}

// ---- A record planted in a folder he made names another vendor's folder ----

class PlantedRecord : public StandardUserPlanting, public ::testing::WithParamInterface<const char*> {
 protected:
  static void RemoveUninstallEntry() {
    winreg::RegKey list;
    list.Open(winhost::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
              winhost::KEY_READ | winhost::KEY_WRITE | winhost::KEY_WOW64_64KEY);
    list.DeleteTree(L"{71D45518-260C-46A3-814F-FC5156E385DF}");
  }
};

TEST_P(PlantedRecord, NeitherUninstallNorUpdateDeletesWhereItPoints) {
  const bool uninstall = std::string(GetParam()) == kCurrentVersion;
  // A well-formed record naming the vendor's folder, made as the product's own would be ...
  SeedInstalledProduct(
      {.version = GetParam(), .install_dir = victim.parent_path(), .launch_app = false, .task = !uninstall});
  const auto record = winhost::testing::ReadTextFile(DataDir() / "app-info");
  ASSERT_FALSE(record.empty());
  // ... then planted by him in a data folder of his own. Before the uninstall the product is not
  // installed: no entry (else it goes as a leftover, with the data folder and its log).
  fs::remove_all(DataDir().parent_path());
  if (uninstall) RemoveUninstallEntry();
  ASSERT_TRUE(WriteFileAsStandardUser(DataDir() / "app-info", record));
  const auto before = SnapshotTree(victim.parent_path());

  const auto run = Run(uninstall ? std::vector<std::string>{"--silent", "--uninstall"} : std::vector<std::string>{"--silent"});
  ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(60)));
  EXPECT_THAT(run.log, HasSubstr("owner=mallory"));
  ExpectDataFolderSecured();
  EXPECT_EQ(SnapshotTree(victim.parent_path()), before);
  winhost::RunPendingRebootOperations();
  EXPECT_EQ(SnapshotTree(victim.parent_path()), before);
}

INSTANTIATE_TEST_SUITE_P(Record, PlantedRecord, ::testing::Values(kCurrentVersion, kOlderVersion),
                         [](const auto& info) { return std::string(info.param) == kCurrentVersion ? "Uninstall" : "Update"; });

// ---- An earlier version's data folder: the Administrators', default rights ----

TEST_F(StandardUserPlanting, AnEarlierVersionsDataFolderKeepsEverything) {
  SeedInstalledProduct({.version = kCurrentVersion, .launch_app = false});
  winhost::testing::WriteTextFile(DataDir() / "settings" / "current-partner-params", R"({"mkey1":"partner"})");
  winhost::testing::WriteTextFile(DataDir() / "settings" / "app-config.json", R"({"features":{}})");
  winhost::testing::WriteTextFile(DataDir() / "statistics" / "unsent-events" / "event-1.json", "{}");
  winhost::testing::WriteTextFile(DataDir() / "Backups" / "Backup 1" / "driver.inf", "[Version]");
  const auto before = SnapshotTree(DataDir());

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1) << run.log;  // the latest version is installed
  ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(60)));

  ExpectDataFolderSecured();
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("owner=")));
  const auto after = SnapshotTree(DataDir());
  for (const auto& [path, content] : before) {
    if (path.rfind("statistics/unsent-events/", 0) == 0) continue;  // sent and removed by the run itself
    EXPECT_TRUE(after.count(path)) << path << " was lost";
  }
  EXPECT_EQ(after.at("app-info"), before.at("app-info"));
  EXPECT_EQ(after.at("Backups/Backup 1/driver.inf"), "[Version]");
  EXPECT_TRUE(InstallerKernel::AppInfoHolder().Get());
}

}  // namespace
}  // namespace Scenarios
