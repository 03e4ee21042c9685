// A silent installation removed again through its uninstall entry, as Windows runs it: the
// machine ends as it was before the installation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/command-line.h"
#include "winhost/files.h"
#include "winhost/folders.h"
#include "winhost/network.h"
#include "winhost/testing/held-file.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using nlohmann::json;

constexpr const char* kUninstallEntry =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{71D45518-260C-46A3-814F-FC5156E385DF}";

// What an installation and its removal may leave on the machine: the machine-wide user id,
// kept for the maker's statistics, and registry keys without values (the Uninstall key's
// parents, the company's per-user key), which Windows has anyway or which another product of
// the company may use, and the company folder kept for another product, now with the protected
// rights every run gives it. Returns every other difference.
json UnexpectedDifferences(const json& diff) {
  json unexpected = json::object();
  for (const auto& [section, change] : diff.items()) {
    if (section == "files") {
      // The company folder another product keeps stays as every run leaves it: administrators' only.
      json files = change;
      const json secured = {{"folder", true}, {"protected", true}};
      if (files.contains("changed") && files["changed"].value("ProgramData/Quenmark", json()) == secured) {
        files["changed"].erase("ProgramData/Quenmark");
        if (files["changed"].empty()) files.erase("changed");
      }
      if (!files.empty()) unexpected[section] = files;
      continue;
    }
    if (section != "registry") {
      unexpected[section] = change;
      continue;
    }
    for (const auto& [view, keys] : change.items()) {
      for (const auto& [kind, entries] : keys.items()) {
        for (const auto& [key, values] : entries.items()) {
          const bool user_id = kind == "added" && key == "HKLM\\SOFTWARE\\Quenmark" && values.size() == 1 &&
                               values.contains("UniqueUserId");
          const bool empty_key = kind == "added" && values.empty();
          if (!user_id && !empty_key) unexpected["registry"][view][kind][key] = values;
        }
      }
    }
  }
  return unexpected;
}

// An indexer or a virus scanner holding a file of the version folder open, sharing deletion,
// keeps neither the file nor the folder: the uninstall completes.
using UninstallBesideOtherPrograms = SilentRunScenario;
TEST_F(UninstallBesideOtherPrograms, AFileHeldOpenSharingDeletionDoesNotStopIt) {
  const auto installation = SeedInstalledProduct({.launch_app = false});
  winhost::testing::HeldFile held(installation.version_dir / "Gearwise.exe", {});

  const auto uninstall = Run({"--silent", "--uninstall"});

  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.log;
  EXPECT_TRUE(ActionEvent("Uninstall", "Succeeded").is_object());
  EXPECT_FALSE(fs::exists(installation.version_dir));
}

// With the services out of reach nothing the uninstall tracks can be sent: its events are
// dropped at the exit rather than written into the data folders it removed.
using UninstallOffline = SilentRunScenario;
TEST_F(UninstallOffline, LeavesNoFolderOfTheProduct) {
  const auto installation = SeedInstalledProduct({.launch_app = false});
  for (const auto& route : winhost::ListRoutes()) winhost::RemoveRoutes(route.host);

  const auto uninstall = Run({"--silent", "--uninstall"});

  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.output << uninstall.log;
  // The company folders held this product alone.
  for (const fs::path& company : {SpecialFolder(winhost::CSIDL_COMMON_APPDATA) / "Quenmark",
                                  SpecialFolder(winhost::CSIDL_APPDATA) / "Quenmark",
                                  installation.install_dir.parent_path()}) {
    EXPECT_FALSE(fs::exists(company)) << company;
  }
}

// Without and with another product of the company beside this one, whose folders must stay.
class SilentUninstall : public SilentRunScenario, public ::testing::WithParamInterface<bool> {};

TEST_P(SilentUninstall, TheUninstallEntryRemovesEverythingTheInstallationMade) {
  if (GetParam()) {
    for (const fs::path& company : {root.path() / "Program Files" / "Quenmark", SpecialFolder(winhost::CSIDL_COMMON_APPDATA) / "Quenmark",
                                    SpecialFolder(winhost::CSIDL_APPDATA) / "Quenmark"})
      winhost::testing::WriteTextFile(company / "Other Product" / "settings.json", "{}");
  }
  const json before = winhost::testing::DumpHostRoot();
  const auto install = Run({"--silent", "--launch-desktop-after-install"});
  ASSERT_EQ(install.exit_code, 0) << install.output << install.log;
  ASSERT_EQ(ProgramStarts("Gearwise.exe").size(), 1u);

  // Windows runs the entry's command as it stands; a silent removal adds "--silent".
  const std::string command =
      RegistryKey(winhost::testing::DumpHostRoot(), "64-bit view", kUninstallEntry)["UninstallString"]["data"];
  const auto words = winhost::SplitCommandLine(StringToWString(command));
  ASSERT_GE(words.size(), 2u) << command;
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < words.size(); ++i) arguments.push_back(WStringToString(words[i]));
  arguments.push_back("--silent");
  const auto uninstall = Run(arguments, {}, WStringToPath(words[0]));
  // Started from the version folder, it hands over to a temporary copy, which removes the product.
  ASSERT_EQ(uninstall.exit_code, 0) << uninstall.output << uninstall.log;
  ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(120)));
  // Closed by the removal: left running it would outlast this wait.
  EXPECT_TRUE(WaitForProgramsToEnd("Gearwise.exe", std::chrono::seconds(120)));
  EXPECT_TRUE(ActionEvent("Uninstall", "Started").is_object());
  EXPECT_TRUE(ActionEvent("Uninstall", "Succeeded").is_object());

  // The copy and its folder go at the next restart.
  const json removed = winhost::testing::DumpHostRoot();
  EXPECT_FALSE(removed["pending_reboot"].empty());
  EXPECT_TRUE(RegistryKey(removed, "64-bit view", kUninstallEntry).is_null());
  winhost::RunPendingRebootOperations();
  const json diff = winhost::testing::DiffDumps(before, winhost::testing::DumpHostRoot());
  EXPECT_THAT(UnexpectedDifferences(diff), IsEmpty()) << diff.dump(2);
}

INSTANTIATE_TEST_SUITE_P(AloneAndBesideAnotherProduct, SilentUninstall, ::testing::Bool());

}  // namespace
}  // namespace Scenarios
