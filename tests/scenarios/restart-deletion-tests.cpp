// An Administrators' file in use in a folder any user may create in is not left for the restart
// by its path: once its program removes it, a standard user makes the emptied folder a mount
// point, and the restart would delete in another vendor's folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common_helpers/text.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using winhost::testing::SnapshotTree;

using RestartDeletionByPath = SilentRunScenario;

TEST_F(RestartDeletionByPath, NoneBelowAFolderAnyUserMayCreateIn) {
  SeedVarnGearwise();
  const fs::path victim = SeedOtherVendorsFolder(3);
  const auto before = SnapshotTree(victim);
  // The Varn edition's data folder: ProgramData's rights; the file's name is one the vendor's
  // folder holds too.
  const fs::path folder = winhost::HostRoot() / "ProgramData" / "Quen Mark Gearwise" / "a";
  const fs::path file = folder / "file-1.dat";
  winhost::testing::WriteTextFile(file, "in use");
  winhost::LockPath(file);

  const auto run = Run({"--silent", "--remove-varn-gw"});

  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("left for good: another user could change a folder on the way before the restart. "
                                 "path=" + file.string() + ". folder=" + folder.string()));
  EXPECT_THAT(winhost::GetPendingRebootOperations(), IsEmpty());
  // Its program lets go and removes it; he makes the emptied folder a mount point.
  winhost::UnlockPath(file);
  fs::remove(file);
  ASSERT_TRUE(MakeMountPointAsStandardUser(folder, victim));
  const auto reboot = winhost::testing::RunCommand(std::string(WINHOST_TOOL) + " reboot");
  EXPECT_EQ(reboot.status, 0) << reboot.output;
  EXPECT_EQ(SnapshotTree(victim), before);
}

}  // namespace
}  // namespace Scenarios
