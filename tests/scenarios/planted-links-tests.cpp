// Links a standard user planted in folders the elevated setup program deletes or copies into:
// through the real executable, the links go (or the run refuses to pass them) and what they lead
// to stays as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/files.h"
#include "winhost/folders.h"
#include "winhost/links.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class PlantedLinks : public SilentRunScenario {
 protected:
  // A folder of the user's own that a link may lead to.
  fs::path Elsewhere(const std::string& name) const { return root.path() / "Users" / "bob" / "Documents" / name; }

  // Every entry below `folder` with its content (folders and links empty), links not followed.
  static std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const bool file = entry.is_regular_file() && !entry.is_symlink();
      entries[fs::relative(entry.path(), folder).string()] = file ? winhost::testing::ReadTextFile(entry.path()) : "";
    }
    return entries;
  }

  // The link is gone, and what it led to is all still there.
  static void ExpectLinkRemovedTargetKept(const PlantedLink& planted) {
    SCOPED_TRACE(planted.link.string());
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted.link)));
    EXPECT_TRUE(fs::exists(planted.target / "kept.txt"));
  }
};

// ---- The uninstall: the per-user product folder, or the company folder above it, a junction ----

struct UninstallRow {
  const char* name;
  bool company_folder;  // else the product folder itself
};

void PrintTo(const UninstallRow& row, std::ostream* out) { *out << row.name; }

class PlantedLinksUninstall : public PlantedLinks, public ::testing::WithParamInterface<UninstallRow> {};

TEST_P(PlantedLinksUninstall, TheLinkGoesAndItsTargetStays) {
  const auto installation = SeedInstalledProduct({.launch_app = false});
  const fs::path company = SpecialFolder(winhost::CSIDL_APPDATA) / "Quenmark";
  const fs::path target = Elsewhere("planted");
  const auto planted = GetParam().company_folder ? PlantJunction(company, target)
                                                 : PlantJunction(company / "Gearwise", target);
  // Behind the company folder's link: a folder named like the product's, with its settings.
  winhost::testing::WriteTextFile(target / "Gearwise" / "settings" / "language", "French");

  const auto run = Run({"--silent", "--uninstall"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(60)));

  EXPECT_FALSE(fs::exists(installation.version_dir));  // the uninstall did its work
  ExpectLinkRemovedTargetKept(planted);
  EXPECT_EQ(winhost::testing::ReadTextFile(target / "Gearwise" / "settings" / "language"), "French");
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedLinksUninstall,
                         ::testing::Values(UninstallRow{"PerUserProductFolder", false},
                                           UninstallRow{"PerUserCompanyFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Folders of the data folder that every run cleans up or scans ----

struct DataFolderRow {
  const char* name;
  const char* folder;  // below the data folder
  int files;           // another vendor's files behind the junction
};

void PrintTo(const DataFolderRow& row, std::ostream* out) { *out << row.name; }

class PlantedLinksDataFolder : public PlantedLinks, public ::testing::WithParamInterface<DataFolderRow> {};

// The junction goes with the securing of the data folder (the program makes no link there); the
// other vendor's folder is as it was after the run and after the restart.
TEST_P(PlantedLinksDataFolder, TheJunctionIsReplacedAndItsTargetStaysIdentical) {
  const fs::path target = Elsewhere("vendor");
  for (int i = 0; i < GetParam().files; ++i) {
    const fs::path file = target / ("2026.01.01_00.00.0" + std::to_string(i % 10) + "_" + std::to_string(i));
    winhost::testing::WriteTextFile(file, "the vendor's file " + std::to_string(i));
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  }
  const fs::path folder = GetProgramDataDir() / GetParam().folder;
  PlantJunction(folder, target);
  const auto before = Snapshot(target);

  const auto run = Run({"--silent", "--remove-varn-gw"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(60)));
  EXPECT_THAT(run.log, HasSubstr("removed a link. path=" + folder.string()));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder)));
  EXPECT_EQ(Snapshot(target), before);
  winhost::RunPendingRebootOperations();
  EXPECT_EQ(Snapshot(target), before);
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedLinksDataFolder,
                         ::testing::Values(DataFolderRow{"Logs", "logs", 35},
                                           DataFolderRow{"UnsentEvents", "statistics/unsent-events", 34}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The Varn removals: a junction at each folder they delete ----

TEST_F(PlantedLinks, TheVarnEditionsFoldersAreLinksThatGoWithoutTheirTargets) {
  SeedVarnGearwise({.running = false});
  const fs::path name = "Quen Mark Gearwise";
  std::vector<PlantedLink> planted;
  for (const fs::path& folder : {SpecialFolder(winhost::CSIDL_PROGRAM_FILESX86) / name, SpecialFolder(winhost::CSIDL_COMMON_APPDATA) / name,
                                 SpecialFolder(winhost::CSIDL_COMMON_APPDATA) / "Quen Mark Gearwise Pro",
                                 SpecialFolder(winhost::CSIDL_APPDATA) / name, SpecialFolder(winhost::CSIDL_COMMON_PROGRAMS) / name}) {
    planted.push_back(PlantJunction(folder, Elsewhere("planted " + std::to_string(planted.size()))));
  }

  const auto run = Run({"--silent", "--remove-varn-gw"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  for (const auto& link : planted) ExpectLinkRemovedTargetKept(link);
}

// The user's own roaming folder made a junction: the per-user Sweepora folder is reached through
// it, so nothing there is deleted; the common folder, itself a junction, goes as a link.
TEST_F(PlantedLinks, SweeporasFoldersAreLinksOrReachedThroughOne) {
  SeedSweepora({.running = false});
  const fs::path roaming = SpecialFolder(winhost::CSIDL_APPDATA);
  const auto through = PlantJunction(roaming, Elsewhere("roaming"));
  winhost::testing::WriteTextFile(through.target / "Sweepora" / "user.json", "{}");
  const auto common = PlantJunction(SpecialFolder(winhost::CSIDL_COMMON_APPDATA) / "Sweepora", Elsewhere("common"));

  const auto run = Run({"--silent", "--remove-varn-swp"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("refused to delete dir through a link. dir_path=" + (roaming / "Sweepora").string() +
                                 ". link=" + roaming.string()));
  EXPECT_TRUE(fs::exists(through.target / "Sweepora" / "user.json"));
  ExpectLinkRemovedTargetKept(common);
  EXPECT_FALSE(fs::exists(SpecialFolder(winhost::CSIDL_PROGRAM_FILESX86) / "Sweepora"));
}

// ---- The MSI-based predecessor replaced by an update ----

class PlantedLinksUpdate : public PlantedLinks {
 protected:
  fs::path PredecessorLocation() const {
    return root.path() / "Program Files (x86)" / "Telmoor" / "Gearwise" / "Application" / "bin";
  }
  void SeedPredecessor(std::vector<unsigned> removal_results = {0}) {
    SeedOlderMsiEdition({.install_location = PredecessorLocation(), .service = false, .removal_results = removal_results});
  }
};

// The installer fails, so its install folder is deleted by the setup program, after the data
// folders have been migrated and before they are deleted: links in all three go as links.
TEST_F(PlantedLinksUpdate, LinksInThePredecessorsFoldersGoWithoutTheirTargets) {
  SeedPredecessor({1603});
  const std::vector<PlantedLink> planted = {
      PlantJunction(PredecessorLocation() / "plugins", Elsewhere("plugins")),
      PlantJunction(GetMsiBasedGwProgramDataDir() / "logs", Elsewhere("logs")),
      PlantJunction(GetMsiBasedGwUserDataDir() / "cache", Elsewhere("cache")),
  };

  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("failed to uninstall msi based GW"));
  EXPECT_THAT(run.log, Not(HasSubstr("migration failed")));
  EXPECT_FALSE(fs::exists(PredecessorLocation()));
  EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir()));
  EXPECT_FALSE(fs::exists(GetMsiBasedGwUserDataDir()));
  for (const auto& link : planted) ExpectLinkRemovedTargetKept(link);
}

// The new user settings folder a junction to System32: the old settings' "version.dll" is not
// written there, the migration counts as failed and the predecessor's data is kept.
TEST_F(PlantedLinksUpdate, AMigrationTargetThatIsALinkIsRefused) {
  SeedPredecessor();
  winhost::testing::WriteTextFile(GetMsiBasedGwUserDataDir() / "settings" / "version.dll", "old settings");
  const fs::path system32 = root.path() / "Windows" / "System32";
  const auto planted = PlantJunction(GetAppDataSettingsDir(), system32);

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1) << run.log;
  EXPECT_THAT(run.log, HasSubstr("refused to copy through a link. path=" + GetAppDataSettingsDir().string()));
  EXPECT_THAT(run.log, HasSubstr("migration failed, keeping msi based gw data"));
  EXPECT_FALSE(fs::exists(system32 / "version.dll"));
  EXPECT_TRUE(fs::exists(system32 / "kept.txt"));
  EXPECT_TRUE(fs::exists(GetMsiBasedGwUserDataDir() / "settings" / "version.dll"));
  EXPECT_TRUE(fs::exists(GetMsiBasedGwProgramDataDir() / "Backup" / "Backup 1" / "driver.inf"));
}

// The old drivers folder a junction to a private folder of the user's, where any user may make
// one: left out as his, named, never gone through; nothing of it is carried into the product's
// folder, the migration finishes and the link goes as the link.
TEST_F(PlantedLinksUpdate, AMigrationSourceThatIsALinkIsLeftOut) {
  SeedPredecessor();
  const auto planted = PlantJunction(GetMsiBasedGwProgramDataDir() / "Drivers", Elsewhere("private"));

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("left out of the migration: a link another user could have made. path=" +
                                 planted.link.string()));
  EXPECT_THAT(run.log, Not(HasSubstr("migration failed")));
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "Drivers" / "kept.txt"));
  EXPECT_TRUE(fs::exists(GetProgramDataDir() / "settings" / "installation-id"));
  ExpectLinkRemovedTargetKept(planted);
}

// The version-10 marker's name a link to a file of the user's: the marker is written as a file of
// its own in the link's place, and the user's file keeps its bytes.
TEST_F(PlantedLinksUpdate, AMarkerThatIsALinkIsReplacedNotEmptied) {
  SeedPredecessor();
  const fs::path notes = Elsewhere("notes.txt");
  winhost::testing::WriteTextFile(notes, "the user's notes");
  fs::create_directories(SettingsFile("x").parent_path());
  ASSERT_TRUE(winhost::CreateSymbolicLinkW(PathToWString(SettingsFile("migrated-user-by-version")),
                                           PathToWString(notes), 0));

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(SettingsFile("migrated-user-by-version"))));
  EXPECT_EQ(fs::file_size(SettingsFile("migrated-user-by-version")), 0u);
  EXPECT_EQ(winhost::testing::ReadTextFile(notes), "the user's notes");
  winhost::RunPendingRebootOperations();
  EXPECT_EQ(winhost::testing::ReadTextFile(notes), "the user's notes");
}

// The per-user company folder a junction: the migration refuses the user settings' copy before it
// makes any folder, so nothing appears in the junction's target.
TEST_F(PlantedLinksUpdate, ARefusedMigrationMakesNoFolderInTheLinksTarget) {
  SeedPredecessor();
  const fs::path company = GetAppDataSettingsDir().parent_path().parent_path();
  const auto planted = PlantJunction(company, Elsewhere("company"));
  const auto before = Snapshot(planted.target);

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1) << run.log;
  EXPECT_THAT(run.log, HasSubstr("refused to copy through a link. path=" + GetAppDataSettingsDir().string() +
                                 ". link=" + company.string()));
  EXPECT_THAT(run.log, HasSubstr("migration failed, keeping msi based gw data"));
  EXPECT_EQ(Snapshot(planted.target), before);
  winhost::RunPendingRebootOperations();
  EXPECT_EQ(Snapshot(planted.target), before);
}

}  // namespace
}  // namespace Scenarios
