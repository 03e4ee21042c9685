/*
 * Tests how update folders are derived. GetMsiBasedGwUpdateFolders takes a predecessor's install
 * location and a version, and returns three folders: the old folder to remove, the product's
 * install folder, and the per-version folder under it. GetAppUpdateFolders derives the same three
 * from an installed AppInfo. IsMsiBasedGwOwnFolder decides whether a folder is the predecessor's
 * own product folder. Paths are built from the fixture's Root(). Each refusal is checked by its
 * exception text and by its logged error line.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "installer-kernel/actions/update-folders.h"
#include "logging/testing/log-capture.h"
#include "step-test-support.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

class UpdateFolderDerivation : public testing::StepTest {};

// The old folder is two levels above the location's last folder: ".../Vendor/Product/Sub/Bin"
// gives ".../Vendor/Product". A trailing separator must not count as one more level. The install
// folder is a fixed folder under Programs, whatever the predecessor's own folder names are.
TEST_F(UpdateFolderDerivation, PredecessorFoldersWithOrWithoutFinalSeparator) {
  const fs::path programs = Root() / "Programs";
  // The loop variable is a std::string copy of each spelling, so both spellings go through the
  // same expectations.
  for (const std::string location : {(programs / "Vendor" / "Product" / "Sub" / "Bin").string() + "/",
                                     (programs / "Vendor" / "Product" / "Sub" / "Bin").string()}) {
    SCOPED_TRACE(location);
    const auto folders = GetMsiBasedGwUpdateFolders(location, "11.0.1.2");
    EXPECT_EQ(folders.old_dir, programs / "Vendor" / "Product");
    EXPECT_EQ(folders.install_dir, programs / "Quenmark" / "Gearwise");
    EXPECT_EQ(folders.new_version_dir, programs / "Quenmark" / "Gearwise" / "11.0.1.2");
  }
}

// Each location is refused for a different reason. They are an empty path, a relative path, and a
// drive-letter path. Then come a location whose old folder would climb above Root() and one whose
// old folder would be the shared "Program Files (x86)" itself. The last two locations would have
// an old folder equal to the new install folder.
TEST_F(UpdateFolderDerivation, UnusablePredecessorLocationsAreRefused) {
  for (const fs::path location : {fs::path(), fs::path("Vendor/Product/Sub/Bin/"),
                                   fs::path("C:\\Programs\\Vendor\\Product\\Sub\\Bin\\"),
                                   Root() / "Bin/",  // its parents lie above the machine's folders
                                   Root() / "Program Files (x86)" / "Sub" / "Bin/",
                                   Root() / "Programs" / "Quenmark" / "Gearwise" / "Sub" / "Bin/",
                                   // the same folder to Windows: its removal would take the new version
                                   Root() / "Programs" / "QUENMARK" / "gearwise" / "Sub" / "Bin/"}) {
    SCOPED_TRACE(location.string());
    Logging::testing::LogCapture log;
    // The inner try checks the exact message and rethrows, so EXPECT_THROW still verifies the
    // exception type.
    EXPECT_THROW(
        {
          try {
            GetMsiBasedGwUpdateFolders(location, "11.0.1.2");
          } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "invalid predecessor install location");
            throw;
          }
        },
        std::runtime_error);
    // The same refusal is also logged, with an "error:" prefix and a closing period.
    EXPECT_TRUE(log.Contains("error: invalid predecessor install location."));
  }
}

TEST_F(UpdateFolderDerivation, InstalledVersionIsReplacedInItsInstallFolder) {
  AppInfo info;
  info.version = "11.0.1.1";
  info.install_dir = L"/F";
  const auto folders = GetAppUpdateFolders(info, "11.0.1.2");
  EXPECT_EQ(folders.install_dir, fs::path("/F"));
  EXPECT_EQ(folders.old_dir, fs::path("/F/11.0.1.1"));
  EXPECT_EQ(folders.new_version_dir, fs::path("/F/11.0.1.2"));
}

// Only the exact product folder counts, matched regardless of case and of a trailing separator.
// Its vendor folder alone, the product name directly under Programs, unrelated folders and a
// sibling whose name merely starts with the product's name all do not count.
TEST_F(UpdateFolderDerivation, OnlyThePredecessorsOwnProductFolderIsItsOwn) {
  const fs::path programs = Root() / "Programs";
  for (const fs::path& folder : {programs / "Telmoor" / "Gearwise", programs / "TELMOOR" / "gearwise/"}) {
    EXPECT_TRUE(IsMsiBasedGwOwnFolder(folder)) << folder;
  }
  for (const fs::path& folder : {programs / "Vendor" / "Product", programs / "Gearwise", programs / "Telmoor",
                                 Root() / "Users" / "bob" / "Documents" / "Work", programs / "Telmoor" / "Gearwise2"}) {
    EXPECT_FALSE(IsMsiBasedGwOwnFolder(folder)) << folder;
  }
}

}  // namespace
}  // namespace InstallerKernel
