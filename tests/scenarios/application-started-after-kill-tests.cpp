// A run killed after the new version's links were made but before its record: the person starts
// the application from those links, as anyone would, and runs the setup program again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brand/folders.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/held-calls.h"
#include "scenarios/installation-checks.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

// Whether the run killed was an install (no record) or an update of an older version.
class ApplicationStartedAfterKill : public SilentRunScenario, public ::testing::WithParamInterface<bool> {};

TEST_P(ApplicationStartedAfterKill, DoesNotStopTheNextRun) {
  if (GetParam()) SeedInstalledProduct({.version = "10.3.0.2"});
  // The desktop shortcut and the Start-menu links are made; the log-on task is next.
  HoldAt("ITaskFolder::RegisterTaskDefinition");
  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.kill_when = HeldCallReached;
  ASSERT_TRUE(RunSetup({"--silent"}, options).killed);
  winhost::ClearFaults();
  const fs::path version_dir = DefaultInstallDir() / kNewVersion;
  ASSERT_THAT(EntriesNotInFolder(server.ServedFile("application.zip"), version_dir), IsEmpty());
  StartDesktopApplication({.program = version_dir / "Gearwise.exe", .close_after = 1});

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, kNewVersion);
  EXPECT_THAT(EntriesNotInFolder(server.ServedFile("application.zip"), version_dir), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(KilledRuns, ApplicationStartedAfterKill, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Update" : "Install"); });

}  // namespace
}  // namespace Scenarios
