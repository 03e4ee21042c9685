// Closing the running application during an update: the setup program reads the application's own
// "desktop" file, which the application writes from its own process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common_helpers/text.h"

#include "installer-kernel/app-info-holder.h"
#include "scenarios/held-calls.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/process.h"
#include "winhost/profile.h"
#include "winhost/shell.h"
#include "winhost/testing/test-files.h"
#include "winhost/testing/test-program.h"
#include "winhost/windows-and-messages.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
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
// desktop's shell, with the command line the launch gives it; nothing without a desktop shell or
// when the shell does not start it, with a warning naming the shell's answer. A shell that never
// answers is waited for a bounded time: the run ends as usual and the next one is not barred.
enum class Shell {
  kStarts,
  kRefuses,          // ShellExecute answers "access denied"
  kFindsNoProgram,   // the program file is gone when the shell is asked to start it
  kNeverAnswers,     // ShellExecute never returns
};

struct AtTheRunsEnd {
  const char* name;
  bool running;         // the application runs; else only its handle stays in "desktop"
  bool exit_at_once;    // it ends the very moment it takes the close message
  bool at_the_desktop;  // the person is signed in at the desktop; else an unattended run
  Shell shell;
  std::vector<std::string> started_again;  // its arguments; empty: nothing started
  std::string log_line;
  friend void PrintTo(const AtTheRunsEnd& row, std::ostream* out) { *out << row.name; }
};

class ApplicationAtTheRunsEnd : public SilentRunScenario, public ::testing::WithParamInterface<AtTheRunsEnd> {
 protected:
  // The run's first look at the processes waits until the application has taken a close message
  // posted before it, and is gone if that ended it: an application as quick as it can be. A look
  // before any message goes on at once.
  winhost::testing::ProgramRunResult RunWithTheApplicationAheadOfTheRun(const std::vector<std::string>& arguments) {
    const auto window = winhost::testing::TestProgramRuns("Gearwise.exe").at(0).window_handle;
    const auto live_window = [&]() -> std::optional<winhost::HostWindow> {
      for (const auto& live : winhost::GetHostWindows()) {
        if (winhost::WindowHandleValue(live.handle) == window) return live;
      }
      return std::nullopt;
    };
    const auto asked = [&] {
      const auto taken = winhost::testing::TestProgramRuns("Gearwise.exe").at(0).messages;
      const auto live = live_window();
      return (live && live->queued_messages > 0) || std::ranges::find(taken, winhost::WM_CLOSE) != taken.end();
    };
    bool reached = false;
    auto run = RunActingAtPausedCall(
        arguments, "CreateToolhelp32Snapshot", "",
        [&] {
          if (!asked()) return;
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
          while (live_window() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        },
        &reached);
    EXPECT_TRUE(reached) << run.log;
    return run;
  }

  // The program file the shell is asked to start is gone by then.
  winhost::testing::ProgramRunResult RunWithTheProgramGoneBeforeTheStart(const std::vector<std::string>& arguments) {
    bool reached = false;
    auto run = RunActingAtPausedCall(
        arguments, "CoCreateInstance", "ShellWindows",
        [] { fs::remove(DefaultInstallDir() / kNewVersion / "Gearwise.exe"); }, &reached);
    EXPECT_TRUE(reached) << run.log;
    return run;
  }
};

TEST_P(ApplicationAtTheRunsEnd, IsStartedAgainOnlyWhenTheRunClosedItAndAsThePerson) {
  const AtTheRunsEnd& row = GetParam();
  const auto installation = SeedInstalledProduct({.version = "10.3.0.2"});
  if (row.running) {
    StartDesktopApplication(
        {.program = installation.version_dir / "Gearwise.exe", .close_after = 1, .exit_at_once = row.exit_at_once});
  } else {
    // As an application that ended without closing its window (ended, crashed) leaves it.
    winhost::testing::WriteTextFile(DesktopSettingsFile(), "{\r\n  \"window-handle\": 4242\r\n}");
  }
  if (!row.at_the_desktop) NobodyAtTheDesktop();
  if (row.shell == Shell::kRefuses) {
    winhost::InjectFault({.operation = "ShellExecute", .code = winhost::E_ACCESSDENIED, .times = -1});
  } else if (row.shell == Shell::kNeverAnswers) {
    winhost::InjectFault({.operation = "ShellExecute", .hold = true});
  }
  const auto starts = ProgramStarts("Gearwise.exe").size();

  const std::vector<std::string> arguments = {"--silent", "--desktop-initial-window-state=minimized"};
  const auto run = row.exit_at_once                       ? RunWithTheApplicationAheadOfTheRun(arguments)
                   : row.shell == Shell::kFindsNoProgram ? RunWithTheProgramGoneBeforeTheStart(arguments)
                                                          : Run(arguments);

  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_TRUE(run.log.find(row.log_line) != std::string::npos) << row.log_line << "\n" << run.log;
  const auto after = ProgramStarts("Gearwise.exe");
  ASSERT_EQ(after.size(), starts + (row.started_again.empty() ? 0 : 1));
  if (row.running) {
    const auto first = winhost::testing::TestProgramRuns("Gearwise.exe").at(0);
    EXPECT_THAT(first.messages, Contains(winhost::WM_CLOSE));
  }
  const auto requests = winhost::GetShellRequests();
  if (row.shell == Shell::kNeverAnswers) {
    // Held for good in the ended run: its single-instance mark went with it.
    winhost::ClearFaults();
    const auto next = Run({"--silent"});
    EXPECT_EQ(next.exit_code, 1) << next.log;  // as an undisturbed run after it: nothing newer
    EXPECT_THAT(next.log, Not(HasSubstr("installer already launched")));
    EXPECT_THAT(next.log, HasSubstr("latest version")) << next.log;
  }
  if (row.shell == Shell::kFindsNoProgram) EXPECT_EQ(requests.size(), 1u);
  if (row.started_again.empty()) {
    if (row.shell != Shell::kFindsNoProgram) EXPECT_THAT(requests, IsEmpty());
    return;
  }
  EXPECT_EQ(after.back(), row.started_again);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, L"open");
  EXPECT_EQ(requests[0].file, PathToWString(DefaultInstallDir() / kNewVersion / "Gearwise.exe"));
  EXPECT_EQ(requests[0].user, L"bob");
  EXPECT_EQ(winhost::GetProcessStarts().back().desktop_user, L"bob");  // his limited token, not the run's
}

const std::vector<std::string> kUpdateRunCommandLine = {"--update-run", "--start-scan",
                                                        "--initial-window-state=minimized"};

INSTANTIATE_TEST_SUITE_P(
    Runs, ApplicationAtTheRunsEnd,
    ::testing::Values(
        AtTheRunsEnd{"StaleHandleNothingRunning", false, false, true, Shell::kStarts, {},
                     "close message not taken. window_handle=4242"},
        AtTheRunsEnd{"ClosedAndStartedAgainAsThePerson", true, false, true, Shell::kStarts, kUpdateRunCommandLine,
                     "starting the application this run closed again, as the desktop user."},
        AtTheRunsEnd{"GoneTheMomentItTakesTheMessage", true, true, true, Shell::kStarts, kUpdateRunCommandLine,
                     "starting the application this run closed again, as the desktop user."},
        AtTheRunsEnd{"UnattendedRunStartsNothing", true, false, false, Shell::kStarts, {},
                     "the application this run closed is not started again: no desktop shell found (no one "
                     "signed in at the desktop, an unattended run)"},
        AtTheRunsEnd{"ShellRefusesTheStart", true, false, true, Shell::kRefuses, {},
                     "the application this run closed is not started again: the desktop shell did not start "
                     "it. result=0x80070005. message=Access is denied."},
        AtTheRunsEnd{"ProgramFileGoneBeforeTheStart", true, false, true, Shell::kFindsNoProgram, {},
                     "the application this run closed is not started again: the desktop shell did not start "
                     "it. result=0x80070002. message=The system cannot find the file specified."},
        AtTheRunsEnd{"ShellNeverAnswers", true, false, true, Shell::kNeverAnswers, {},
                     "the application this run closed is not started again: the desktop shell did not answer "
                     "in time"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
