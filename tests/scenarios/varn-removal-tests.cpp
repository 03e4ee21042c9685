// The silent removals of the older Varn products through the real setup executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/registry.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

bool RegistryKeyExists(winhost::HKEY root_key, const wchar_t* sub_key, winhost::REGSAM view) {
  winhost::HKEY key = nullptr;
  if (winhost::RegOpenKeyExW(root_key, sub_key, 0, winhost::KEY_READ | view, &key) != 0) return false;
  winhost::RegCloseKey(key);
  return true;
}

std::filesystem::path ProgramFilesX86(const std::filesystem::path& root) { return root / "Program Files (x86)"; }

class SilentVarnRemoval : public SilentRunScenario {};

TEST_F(SilentVarnRemoval, TheVarnEditionIsRemovedAndTheRunSucceeds) {
  SeedVarnGearwise();
  const auto run = Run({"--silent", "--remove-varn-gw"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.log, HasSubstr("next_action=RemoveVarnGw"));
  EXPECT_FALSE(std::filesystem::exists(ProgramFilesX86(root.path()) / "Quen Mark Gearwise"));
  EXPECT_FALSE(RegistryKeyExists(winhost::HKEY_CURRENT_USER, L"Software\\Quen Mark Gearwise", winhost::KEY_WOW64_64KEY));
  EXPECT_FALSE(RegistryKeyExists(winhost::HKEY_LOCAL_MACHINE,
                         L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quen Mark Gearwise_is1",
                         winhost::KEY_WOW64_32KEY));
  // The update service is not asked, and the removal reports no statistics of its own.
  EXPECT_TRUE(server.Requests("/api/update/GW").empty());
  EXPECT_TRUE(ActionEvent("RemoveVarnGw", "Started").is_null());
  EXPECT_TRUE(ActionEvent("RemoveVarnGw", "Succeeded").is_null());
}

TEST_F(SilentVarnRemoval, SweeporaIsRemovedAndTheRunSucceeds) {
  SeedSweepora();
  const auto run = Run({"--silent", "--remove-varn-swp"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.log, HasSubstr("next_action=RemoveVarnSwp"));
  EXPECT_FALSE(std::filesystem::exists(ProgramFilesX86(root.path()) / "Sweepora"));
  EXPECT_FALSE(RegistryKeyExists(winhost::HKEY_CURRENT_USER, L"Software\\Sweepora", winhost::KEY_WOW64_64KEY));
  EXPECT_TRUE(ActionEvent("RemoveVarnSwp", "Started").is_null());
  EXPECT_TRUE(ActionEvent("RemoveVarnSwp", "Succeeded").is_null());
}

// Sweepora installed outside Program Files: its Uninstall key names the folder, which goes only
// when it is Sweepora's own; a folder of the person's that holds it stays whole.
struct SweeporaLocation {
  const char* name;
  std::filesystem::path folder;  // below the host root
  bool removed;
  friend void PrintTo(const SweeporaLocation& row, std::ostream* out) { *out << row.name; }
};

class SweeporaInstalledElsewhere : public SilentVarnRemoval, public ::testing::WithParamInterface<SweeporaLocation> {};

TEST_P(SweeporaInstalledElsewhere, ItsFolderGoesOnlyWhenItIsItsOwn) {
  const std::filesystem::path folder = root.path() / GetParam().folder;
  SeedSweepora({.install_location = folder});
  winhost::testing::WriteTextFile(folder / "notes.txt", "the person's");

  const auto run = Run({"--silent", "--remove-varn-swp"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(RegistryKeyExists(winhost::HKEY_LOCAL_MACHINE,
                                 L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sweepora_is1",
                                 winhost::KEY_WOW64_32KEY));
  if (GetParam().removed) {
    EXPECT_FALSE(std::filesystem::exists(folder)) << run.log;
    EXPECT_THAT(run.log, Not(HasSubstr("install location refused")));
  } else {
    EXPECT_TRUE(std::filesystem::exists(folder / "Sweepora.exe"));
    EXPECT_EQ(winhost::testing::ReadTextFile(folder / "notes.txt"), "the person's");
    EXPECT_THAT(run.log, HasSubstr("install location refused. install_location=" + folder.string()));
  }
}

INSTANTIATE_TEST_SUITE_P(Locations, SweeporaInstalledElsewhere,
                         ::testing::Values(SweeporaLocation{"ItsOwnFolder", "Apps/Sweepora", true},
                                           SweeporaLocation{"APersonsFolder", "Users/bob/Documents/Tools", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A location that is no absolute path of a real folder is refused: Sweepora's default folder goes
// as when none is given, and a file the location names stays.
struct UnusableSweeporaLocation {
  const char* name;
  bool relative;  // "Apps/Sweepora" as it stands, else that path below the host root
  bool a_file;    // a file of the person's stands there
  friend void PrintTo(const UnusableSweeporaLocation& row, std::ostream* out) { *out << row.name; }
};

class SweeporaLocationRefused : public SilentVarnRemoval,
                                public ::testing::WithParamInterface<UnusableSweeporaLocation> {};

TEST_P(SweeporaLocationRefused, TheDefaultFolderGoesAndWhatItNamesStays) {
  const UnusableSweeporaLocation& row = GetParam();
  const std::filesystem::path named = std::filesystem::path("Apps") / "Sweepora";
  const std::filesystem::path location = row.relative ? named : root.path() / named;
  if (row.a_file) winhost::testing::WriteTextFile(location, "the person's");
  SeedSweepora({.install_location_text = location.string()});

  const auto run = Run({"--silent", "--remove-varn-swp"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("install location refused. install_location=" + location.string()));
  EXPECT_FALSE(std::filesystem::exists(ProgramFilesX86(root.path()) / "Sweepora")) << run.log;
  if (row.a_file) {
    EXPECT_EQ(winhost::testing::ReadTextFile(location), "the person's");
  }
}

INSTANTIATE_TEST_SUITE_P(Locations, SweeporaLocationRefused,
                         ::testing::Values(UnusableSweeporaLocation{"Relative", true, false},
                                           UnusableSweeporaLocation{"AFile", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sweepora's install location that cannot be read (its Uninstall key or the value denied once) is
// no location at all: its folders stay, and so does the key that names them; the run ends as
// every Varn removal does.
struct LocationFault {
  const char* name;
  const char* operation;
  friend void PrintTo(const LocationFault& row, std::ostream* out) { *out << row.name; }
};

class SweeporaLocationUnreadable : public SilentVarnRemoval, public ::testing::WithParamInterface<LocationFault> {};

TEST_P(SweeporaLocationUnreadable, KeepsItsUninstallKeyWithItsFolder) {
  SeedSweepora({.running = false});
  winhost::InjectFault({.operation = GetParam().operation,
                        .target = "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sweepora_is1",
                        .code = winhost::ERROR_ACCESS_DENIED,
                        .times = 1});

  const auto run = Run({"--silent", "--remove-varn-swp"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("sweepora install location unknown, its folders kept. "));
  EXPECT_THAT(run.log, HasSubstr("can't be read. error=5"));
  EXPECT_TRUE(RegistryKeyExists(winhost::HKEY_LOCAL_MACHINE,
                                L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sweepora_is1",
                                winhost::KEY_WOW64_32KEY));
  EXPECT_TRUE(std::filesystem::exists(ProgramFilesX86(root.path()) / "Sweepora" / "Sweepora.exe")) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Faults, SweeporaLocationUnreadable,
                         ::testing::Values(LocationFault{"KeyOpen", "RegOpenKeyExW"},
                                           LocationFault{"ValueRead", "RegGetValueW"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
