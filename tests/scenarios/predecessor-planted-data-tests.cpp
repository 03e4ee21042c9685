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

TEST_F(PredecessorPlantedData, AFolderUnderTheNotesNameDoesNotStopTheUpdate) {
  SeedOlderMsiEdition({.install_location = winhost::HostRoot() / "Program Files (x86)" / "Telmoor" / "Gearwise" /
                                           "Application" / "bin"});
  ASSERT_TRUE(MakeFolderAsStandardUser(GetMsiBasedGwProgramDataDir() / "settings" / "old-versions" / "x"));

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_TRUE(InstallerKernel::AppInfoHolder().Get());
  EXPECT_THAT(run.log, ::testing::HasSubstr("refused to copy what another user could change"));
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "settings" / "old-versions"));
  // Not all of the predecessor's data came over: it is kept.
  EXPECT_TRUE(fs::exists(GetMsiBasedGwProgramDataDir() / "settings" / "driver-manager"));
}

}  // namespace
}  // namespace Scenarios
