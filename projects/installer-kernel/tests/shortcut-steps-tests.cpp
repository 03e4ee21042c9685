/*
 * Tests BaseAction's shortcut steps against the simulated host root. Each link's target, working
 * folder and arguments are read back with the external lnkinfo tool, through LinkInfo. Install
 * writes the desktop link, the Start menu pair and the install-folder link, all pointing into the
 * version folder, replacing an existing file. Update rewrites the install-folder link only while
 * it exists. Uninstall removes this product's links and drops the Start menu folder only once it
 * is empty. Missing folders, a failing save or a failing folder lookup only log errors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/base-action.h"
#include "logging/testing/log-capture.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/folders.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using winhost::testing::WriteTextFile;

// Turns a CSIDL folder from the host into a path.
fs::path SpecialFolder(int csidl) { return WStringToPath(GetSpecialFolderPath(csidl)); }

// What an independent reader of .lnk files finds in one: "Local path", "Working directory",
// "Command line arguments".
std::map<std::string, std::string> LinkInfo(const fs::path& link) {
  // If lnkinfo exits nonzero, the map comes back empty, and every ExpectLink check then compares
  // against empty strings.
  auto result = winhost::testing::RunCommand("lnkinfo '" + link.string() + "' 2>&1");
  std::map<std::string, std::string> fields;
  if (result.status != 0) return fields;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    // Only lines with ": " are fields. The name is trimmed on both sides; the value is kept as it
    // follows the separator.
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(name.find_last_not_of(" \t") + 1);
    name.erase(0, name.find_first_not_of(" \t"));
    fields[name] = line.substr(colon + 2);
  }
  return fields;
}

class Shortcuts : public ::testing::Test {
 protected:
  void ExpectLink(const fs::path& link, const fs::path& target, const fs::path& working_dir, const std::string& arguments) {
    auto info = LinkInfo(link);
    EXPECT_EQ(info["Local path"], target.string()) << link;
    EXPECT_EQ(info["Working directory"], working_dir.string()) << link;
    // A link without arguments has no such field. An absent field is compared as "".
    EXPECT_EQ(info.count("Command line arguments") ? info["Command line arguments"] : "", arguments) << link;
  }

  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
  ActionContext context_;
  BaseAction action_{context_};
  const fs::path install_dir_ = root_.path() / "Program Files" / "Quenmark" / "Gearwise";
  const fs::path version_dir_ = install_dir_ / "11.0.1.2";
  // The company's folder in the common Start menu, where both links of this product go.
  const fs::path start_menu_ = SpecialFolder(winhost::CSIDL_COMMON_PROGRAMS) / "Quenmark";
  const fs::path desktop_link_ = SpecialFolder(winhost::CSIDL_DESKTOP) / "Quenmark Gearwise.lnk";
};

TEST_F(Shortcuts, InstallWritesEveryLinkToTheVersionFolder) {
  // A plain file already in place must be replaced by a real link.
  WriteTextFile(install_dir_ / "Gearwise.lnk", "an older file");
  action_.CreateDesktopShortcut(version_dir_);
  action_.CreateStartMenuDir(version_dir_);
  action_.CreateInstallDirAppShortcut(version_dir_);

  const fs::path app = version_dir_ / "Gearwise.exe";
  ExpectLink(desktop_link_, app, version_dir_, "");
  ExpectLink(start_menu_ / "Quenmark Gearwise.lnk", app, version_dir_, "");
  // The uninstall link starts installer.exe from the version folder with --uninstall.
  ExpectLink(start_menu_ / "Uninstall Quenmark Gearwise.lnk", version_dir_ / "installer.exe", version_dir_, "--uninstall");
  ExpectLink(install_dir_ / "Gearwise.lnk", app, version_dir_, "");
  EXPECT_FALSE(log_.Contains("error:")) << log_.Text();
}

TEST_F(Shortcuts, UpdateRewritesTheInstallFolderLinkOnlyWhileItExists) {
  const fs::path new_version = install_dir_ / "11.0.2.0";
  fs::create_directories(version_dir_);
  action_.CreateInstallDirAppShortcut(version_dir_);
  // The existing link is retargeted to the new version and its working folder.
  action_.UpdateInstallDirAppShortcut(new_version);
  ExpectLink(install_dir_ / "Gearwise.lnk", new_version / "Gearwise.exe", new_version, "");

  action_.DeleteInstallDirAppShortcut(install_dir_);
  EXPECT_FALSE(fs::exists(install_dir_ / "Gearwise.lnk"));
  // With the link gone, the update only logs and does not create it again.
  action_.UpdateInstallDirAppShortcut(new_version);
  EXPECT_TRUE(log_.Has("debug: install dir app shortcut doesn't exist"));
  EXPECT_FALSE(fs::exists(install_dir_ / "Gearwise.lnk"));
}

TEST_F(Shortcuts, UninstallLeavesAnotherProductsStartMenuEntry) {
  action_.CreateDesktopShortcut(version_dir_);
  action_.CreateStartMenuDir(version_dir_);
  // Another product's link in the same Start menu folder.
  WriteTextFile(start_menu_ / "Quenmark Cleaner.lnk", "x");

  action_.RemoveDesktopShortcut();
  // Only this product's two links go. The folder stays while the other link is in it.
  action_.RemoveStartMenuDir();
  EXPECT_FALSE(fs::exists(desktop_link_));
  EXPECT_FALSE(fs::exists(start_menu_ / "Quenmark Gearwise.lnk"));
  EXPECT_FALSE(fs::exists(start_menu_ / "Uninstall Quenmark Gearwise.lnk"));
  EXPECT_TRUE(fs::exists(start_menu_ / "Quenmark Cleaner.lnk"));

  fs::remove(start_menu_ / "Quenmark Cleaner.lnk");
  // Now empty, the folder is removed. A second desktop removal finds nothing and still logs no
  // error.
  action_.RemoveStartMenuDir();
  action_.RemoveDesktopShortcut();  // nothing left: no log line
  EXPECT_FALSE(fs::exists(start_menu_));
  EXPECT_FALSE(log_.Contains("error:"));
}

TEST_F(Shortcuts, MissingFolderFailingSaveOrFolderLookupOnlyLogs) {
  // Each of the three failures below is only logged; none throws.
  fs::remove_all(SpecialFolder(winhost::CSIDL_DESKTOP));
  action_.CreateDesktopShortcut(version_dir_);
  EXPECT_TRUE(log_.Has("error: failed to create desktop shortcut"));

  winhost::InjectFault({"IPersistFile::Save", std::nullopt, winhost::E_ACCESSDENIED});
  action_.CreateInstallDirAppShortcut(version_dir_);
  EXPECT_TRUE(log_.Has("error: failed to create install dir app shortcut"));

  // The common Programs folder lookup fails, and the error names the folder lookup.
  winhost::InjectFault({"SHGetFolderPathW", std::to_string(winhost::CSIDL_COMMON_PROGRAMS), winhost::E_FAIL});
  action_.CreateStartMenuDir(version_dir_);
  EXPECT_TRUE(log_.Contains("error: failed to create start menu dir. error=failed to get special folder path."));
}

}  // namespace
}  // namespace InstallerKernel
