// Closing the running application during an update: the setup program reads the application's own
// "desktop" file, which the application writes from its own process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "installer-kernel/app-info-holder.h"
#include "scenarios/held-calls.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ApplicationClosing : public SilentRunScenario {};

// Caught half-written when the setup program reads it, the file stays as the application left it;
// the update goes on.
TEST_F(ApplicationClosing, AHalfWrittenDesktopFileIsLeftAsItIs) {
  const auto installation = SeedInstalledProduct({.version = "10.3.0.2"});
  StartDesktopApplication({.program = installation.version_dir / "Gearwise.exe", .close_after = 0});
  const std::string half_written = "{\r\n  \"window-han";

  bool caught = false;
  const auto run = RunActingAtPausedCall(
      {"--silent"}, "CreateFileW", DesktopSettingsFile().string(),
      [&] { winhost::testing::WriteTextFile(DesktopSettingsFile(), half_written); }, &caught);

  ASSERT_TRUE(caught) << run.log;
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(winhost::testing::ReadTextFile(DesktopSettingsFile()), half_written);
  EXPECT_THAT(run.log, HasSubstr("failed to read settings file. path=" + DesktopSettingsFile().string()));
  EXPECT_THAT(run.log, Not(HasSubstr("Deleting file")));
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, kNewVersion);
}

}  // namespace
}  // namespace Scenarios
