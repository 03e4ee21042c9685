// A standard user names a folder of his as the product's takeovers are named, below the backups an
// older version left open to every user, and an elevated program writes a backup into it, or a
// program holds a file of his there during one run. Only a takeover the product made is finished
// as one: the runs after he lets go secure his folder as any other, and the uninstall removes the
// product.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/files.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path HisFolder() { return GetProgramDataDir() / "Backup" / "mine.takeover-1"; }

class TakeoverNamedFolder : public SilentRunScenario {
 protected:
  TakeoverNamedFolder() {
    SeedInstalledProduct({.launch_app = false});
    EXPECT_TRUE(MakeFolderAsStandardUser(HisFolder()));
  }

  // A plain run finds the latest version installed; the uninstall removes the product whole.
  void ExpectTheRunsAfterGoThrough() {
    const auto run = Run({"--silent"});
    EXPECT_EQ(run.exit_code, 1) << run.output;  // the latest version is installed
    EXPECT_THAT(run.log, HasSubstr("latest version"));

    const auto uninstall = Run({"--silent", "--uninstall"});
    EXPECT_EQ(uninstall.exit_code, 0) << uninstall.output;
    EXPECT_FALSE(fs::exists(GetProgramDataDir()));
    EXPECT_FALSE(fs::exists(DefaultInstallDir()));
  }
};

TEST_F(TakeoverNamedFolder, WithAnElevatedProgramsBackupInItIsSecuredAsHisAndTheRunsAfterGoThrough) {
  winhost::testing::WriteTextFile(HisFolder() / "Backup 3" / "driver.inf", "driver");

  const auto first = Run({"--silent"});
  EXPECT_EQ(first.exit_code, 1) << first.output;
  EXPECT_THAT(first.log, HasSubstr("latest version"));
  EXPECT_EQ(winhost::testing::ReadTextFile(HisFolder() / "Backup 3" / "driver.inf"), "driver");

  ExpectTheRunsAfterGoThrough();
}

TEST_F(TakeoverNamedFolder, WithAFileOfHisHeldDuringOneRunStopsThatRunOnly) {
  const fs::path held = HisFolder() / "held.txt";
  ASSERT_TRUE(WriteFileAsStandardUser(held, "his"));
  LockAsStandardUser(held);

  const auto stopped = Run({"--silent"});
  EXPECT_EQ(stopped.exit_code, 1) << stopped.output;
  EXPECT_THAT(stopped.log, ::testing::Not(HasSubstr("latest version")));

  winhost::UnlockPath(held);
  ExpectTheRunsAfterGoThrough();
}

// The records of takeovers at the top of the data folder are the product's own: an
// Administrators' file only named as one ("<name>.takeover") stays, whatever it holds; a record a
// kill left after its takeover folder went is cleared.
TEST_F(TakeoverNamedFolder, OnlyTheProductsOwnTakeoverRecordsAreCleared) {
  const std::string id = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
  const fs::path left_record = GetProgramDataDir() / (id + ".takeover");
  winhost::testing::WriteTextFile(left_record, (GetProgramDataDir() / "Backup" / ("mine.takeover-" + id)).string());
  const std::vector<fs::path> theirs = {GetProgramDataDir() / "notes.takeover",
                                        GetProgramDataDir() / "1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9.takeover"};
  for (const auto& file : theirs) winhost::testing::WriteTextFile(file, "their notes");

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_THAT(run.log, HasSubstr("latest version"));
  EXPECT_FALSE(fs::exists(left_record));
  for (const auto& file : theirs) EXPECT_EQ(winhost::testing::ReadTextFile(file), "their notes") << file;
}

}  // namespace
}  // namespace Scenarios
