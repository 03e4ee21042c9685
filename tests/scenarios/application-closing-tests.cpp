// Closing the running application during an update: the setup program reads the application's own
// "desktop" file, which the application writes from its own process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common_helpers/text.h"

#include "installer-kernel/app-info-holder.h"
#include "scenarios/held-calls.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/process.h"
#include "winhost/profile.h"
#include "winhost/shell.h"
#include "winhost/testing/test-files.h"
#include "winhost/testing/test-program.h"
#include "winhost/windows-and-messages.h"

namespace Scenarios {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class ApplicationClosing : public SilentRunScenario {};

// The person's session left (disconnected), as when a task runs the setup program: no desktop
// shell answers.
void NobodyAtTheDesktop() { winhost::SetSessions({{0, 4, L""}, {1, 4, L"bob"}}); }

// Caught half-written when the setup program reads it, the file stays as the application left it;
// the update goes on.
TEST_F(ApplicationClosing, AHalfWrittenDesktopFileIsLeftAsItIs) {
  const auto installation = SeedInstalledProduct({.version = "10.3.0.2"});
  StartDesktopApplication({.program = installation.version_dir / "Gearwise.exe", .close_after = 0});
  // Started again at the end, the application would write the file anew.
  NobodyAtTheDesktop();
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

// What a silent update that was not asked to start the application does at its end with the
// application it met: started again only when the run closed it, as the person through the
// desktop's shell, with the command line the launch gives it; nothing without a desktop shell.
struct AtTheRunsEnd {
  const char* name;
  bool running;         // the application runs; else only its handle stays in "desktop"
  bool at_the_desktop;  // the person is signed in at the desktop; else an unattended run
  std::vector<std::string> started_again;  // its arguments; empty: nothing started
  std::string log_line;
  friend void PrintTo(const AtTheRunsEnd& row, std::ostream* out) { *out << row.name; }
};

class ApplicationAtTheRunsEnd : public SilentRunScenario, public ::testing::WithParamInterface<AtTheRunsEnd> {};

TEST_P(ApplicationAtTheRunsEnd, IsStartedAgainOnlyWhenTheRunClosedItAndAsThePerson) {
  const AtTheRunsEnd& row = GetParam();
  const auto installation = SeedInstalledProduct({.version = "10.3.0.2"});
  if (row.running) {
    StartDesktopApplication({.program = installation.version_dir / "Gearwise.exe", .close_after = 1});
  } else {
    // As an application that ended without closing its window (ended, crashed) leaves it.
    winhost::testing::WriteTextFile(DesktopSettingsFile(), "{\r\n  \"window-handle\": 4242\r\n}");
  }
  if (!row.at_the_desktop) NobodyAtTheDesktop();
  const auto starts = ProgramStarts("Gearwise.exe").size();

  const auto run = Run({"--silent", "--desktop-initial-window-state=minimized"});

  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_TRUE(run.log.find(row.log_line) != std::string::npos) << row.log_line;
  const auto after = ProgramStarts("Gearwise.exe");
  ASSERT_EQ(after.size(), starts + (row.started_again.empty() ? 0 : 1));
  if (row.running) {
    const auto first = winhost::testing::TestProgramRuns("Gearwise.exe").at(0);
    EXPECT_THAT(first.messages, Contains(winhost::WM_CLOSE));
  }
  const auto requests = winhost::GetShellRequests();
  if (row.started_again.empty()) {
    EXPECT_THAT(requests, IsEmpty());
    return;
  }
  EXPECT_EQ(after.back(), row.started_again);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, L"open");
  EXPECT_EQ(requests[0].file, PathToWString(DefaultInstallDir() / kNewVersion / "Gearwise.exe"));
  EXPECT_EQ(requests[0].user, L"bob");
  EXPECT_EQ(winhost::GetProcessStarts().back().desktop_user, L"bob");  // his limited token, not the run's
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ApplicationAtTheRunsEnd,
    ::testing::Values(
        AtTheRunsEnd{"StaleHandleNothingRunning", false, true, {}, "close message not taken. window_handle=4242"},
        AtTheRunsEnd{"ClosedAndStartedAgainAsThePerson", true, true,
                     {"--update-run", "--start-scan", "--initial-window-state=minimized"},
                     "starting the application this run closed again, as the desktop user."},
        AtTheRunsEnd{"UnattendedRunStartsNothing", true, false, {},
                     "the application this run closed is not started again: no desktop shell started it"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
