#include <gtest/gtest.h>

#include <filesystem>

#include "common_helpers/text.h"
#include "filesystem_helper/final-path.h"
#include "winhost/links.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace FilesystemHelper {
namespace {
namespace fs = std::filesystem;

// D/Backups a junction into an older program's folder, whose Backups folder holds a backup.
class FinalPaths : public ::testing::Test {
 protected:
  FinalPaths() {
    winhost::testing::WriteTextFile(program_ / "Backups" / "Backup 1" / "driver.inf", "x");
    fs::create_directories(junction_.parent_path());
    EXPECT_TRUE(winhost::CreateJunctionW(PathToWString(junction_), PathToWString(program_ / "Backups")));
  }

  winhost::testing::ScopedHostRoot root_;
  const fs::path program_ = root_.path() / "Program Files (x86)" / "Telmoor" / "Gearwise";
  const fs::path junction_ = root_.path() / "D" / "Backups";
};

TEST_F(FinalPaths, AFolderLiesWhereItsLinksLead) {
  EXPECT_EQ(FinalPath(junction_), program_ / "Backups");
  EXPECT_EQ(FinalPath(junction_ / "Backup 1" / ""), program_ / "Backups" / "Backup 1");
  // Not all there: the deepest folder that is, with the names after it.
  EXPECT_EQ(FinalPath(junction_ / "new" / "deeper"), program_ / "Backups" / "new" / "deeper");

  EXPECT_TRUE(IsSameOrInsideFolder(junction_, program_));
  EXPECT_TRUE(IsSameOrInsideFolder(junction_ / "new", program_));
  EXPECT_TRUE(IsSameOrInsideFolder(program_ / "Backups", program_));
  EXPECT_FALSE(IsSameOrInsideFolder(junction_, root_.path() / "D" / "Other"));
  EXPECT_FALSE(IsSameOrInsideFolder(program_, junction_));
}

}  // namespace
}  // namespace FilesystemHelper
