// What a standard user plants in the predecessor's data folder below ProgramData, which any user
// may write to, before the elevated update carries that folder over into this product's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/host-root.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;

class PredecessorPlantedData : public SilentRunScenario {};

// Not the predecessor's data: left out and named; the rest is carried and the migration finishes.
TEST_F(PredecessorPlantedData, AFolderUnderTheNotesNameIsLeftOutAndTheMigrationFinishes) {
  SeedOlderMsiEdition({.install_location = winhost::HostRoot() / "Program Files (x86)" / "Telmoor" / "Gearwise" /
                                           "Application" / "bin"});
  ASSERT_TRUE(MakeFolderAsStandardUser(GetMsiBasedGwProgramDataDir() / "settings" / "old-versions" / "x"));

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_TRUE(InstallerKernel::AppInfoHolder().Get());
  EXPECT_THAT(run.log, ::testing::HasSubstr("left out of the migration: another user could change it. path=" +
                                            (GetMsiBasedGwProgramDataDir() / "settings" / "old-versions").string()));
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "settings" / "old-versions" / "x"));
  EXPECT_TRUE(fs::exists(GetProgramDataDir() / "settings" / "driver-manager"));
  EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir())) << run.log;
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "settings" / "msi-based-gw-unfinished"));
  EXPECT_THAT(Run({"--silent"}).log, ::testing::HasSubstr("latest version"));
}

}  // namespace
}  // namespace Scenarios
