/*
 * Exercises the action's handling of the desktop application: closing it with posted window
 * messages, terminating it, and launching it, each time against a test program run under a scoped
 * host root. A helper starts a program that keeps its window handle in the desktop settings file
 * under program data and records the close messages it gets. Each test then calls one action
 * method and checks the log lines, the recorded messages and whether the process still runs. The
 * fixture's destructor clears injected faults and kills any process left under either spelling of
 * the name, so none outlives its test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/base-action.h"
#include "logging/testing/log-capture.h"
#include "process_helper/process.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-program.h"
#include "winhost/windows-and-messages.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using ::testing::Each;
using ::testing::ElementsAre;
using winhost::testing::TestProgramBehaviour;
using winhost::testing::TestProgramWindow;

// A started program whose exit code the test reads.
struct StartedProgram {
  // Null until Start fills it; the destructor closes it only when set.
  winhost::HANDLE process = nullptr;
  ~StartedProgram() {
    if (process) winhost::CloseHandle(process);
  }
  // A zero-timeout wait answers WAIT_TIMEOUT only while the process has not ended, so any other
  // answer counts as stopped.
  bool Running() const { return winhost::WaitForSingleObject(process, 0) == winhost::WAIT_TIMEOUT; }
  winhost::DWORD ExitCode() const {
    // Waits up to five seconds first, so a termination just requested can take effect before the
    // code is read; the code stays 0 if the read fails.
    winhost::WaitForSingleObject(process, 5000);
    winhost::DWORD code = 0;
    winhost::GetExitCodeProcess(process, &code);
    return code;
  }
};

class AppProcess : public ::testing::Test {
 protected:
  ~AppProcess() override {
    winhost::ClearFaults();
    // Both spellings, because one test starts a second program whose name differs only in case and
    // expects the action to leave it running.
    for (const auto* name : {L"Gearwise.exe", L"gearwise.exe"})
      for (auto id : ProcessHelper::Process::GetProcesIDsByName(name)) ProcessHelper::Process::Terminate(id, 1);
  }

  // The desktop application with its window, keeping the window's handle where it keeps it.
  void StartDesktopApp(StartedProgram& program, int close_after, bool unkillable = false) {
    TestProgramBehaviour behaviour;
    behaviour.unkillable = unkillable;
    // close_after is how many close messages the program takes before it clears its handle and
    // closes, with 0 meaning it never does; the path is the file where the action looks for the
    // window handle.
    behaviour.window = TestProgramWindow{"Gearwise", close_after, GetProgramDataDir() / "settings" / "desktop"};
    Start(program, winhost::testing::InstallTestProgram(version_dir_ / "Gearwise.exe", behaviour));
    // Makes sure the program runs before the test calls the action; an ASSERT here only leaves
    // this helper, so the caller carries on after a failure.
    ASSERT_EQ(winhost::testing::WaitForTestProgramRuns("Gearwise.exe").size(), 1u);
  }

  static void Start(StartedProgram& program, const fs::path& executable) {
    program.process = winhost::testing::StartProgram(executable).hProcess;
  }

  // Messages of the first recorded run; at(0) throws if no run was recorded.
  static std::vector<unsigned> Messages() { return winhost::testing::TestProgramRuns("Gearwise.exe").at(0).messages; }

  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
  ActionContext context_;
  BaseAction action_{context_};
  const fs::path version_dir_ = root_.path() / "Program Files" / "Quenmark" / "Gearwise" / "11.0.1.2";
};

// With no program started there is no handle to find, so the action reports closed at the full
// count of 10 and posts nothing.
TEST_F(AppProcess, NoWindowHandleMeansClosedAndNothingToTerminate) {
  action_.CloseDesktop();
  EXPECT_TRUE(log_.Has("debug: desktop closed. retries_count=10"));
  EXPECT_FALSE(log_.Contains("close desktop."));
}

TEST_F(AppProcess, ApplicationThatClosesAfterThreeMessagesIsLetGo) {
  StartedProgram app;
  StartDesktopApp(app, 3);
  action_.CloseDesktop();

  // Whether it is gone by itself before the termination that follows is a race it may lose.
  EXPECT_THAT(Messages(), ElementsAre(winhost::WM_CLOSE, winhost::WM_CLOSE, winhost::WM_CLOSE));
  // Each posted message first logs the remaining count, which counts down from 10.
  for (const char* count : {"10", "9", "8"}) EXPECT_TRUE(log_.Has(std::string("debug: desktop close retries_count=") + count));
  // The application clears its handle within the pause after the third message, as a rule.
  const int posted = log_.Count("debug: close desktop. window_handle=");
  // The handle may still be read after the third message, so more than three posts are allowed;
  // the final count is 10 minus the posts, e.g. 3 posts give retries_count=7.
  EXPECT_GE(posted, 3);
  EXPECT_TRUE(log_.Has("debug: desktop closed. retries_count=" + std::to_string(10 - posted)));
}

TEST_F(AppProcess, DesktopApplicationClosesOnTheFirstMessage) {
  // Uses the real desktop program instead of a test program, copied into the version folder.
  const fs::path exe = version_dir_ / "Gearwise.exe";
  fs::create_directories(version_dir_);
  fs::copy_file(DESKTOP_APP, exe);
  StartedProgram app;
  Start(app, exe);
  const fs::path desktop_file = GetProgramDataDir() / "settings" / "desktop";
  // The handle file appears only once the program has its window, so the close waits for it,
  // giving up after two minutes.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       !fs::exists(desktop_file) && std::chrono::steady_clock::now() < give_up;)
    boost::this_thread::sleep_for(boost::chrono::milliseconds(10));

  action_.CloseDesktop();
  EXPECT_EQ(log_.Count("debug: close desktop. window_handle="), 1);
  // One message and one decrement: 10 becomes 9.
  EXPECT_TRUE(log_.Has("debug: desktop closed. retries_count=9"));
  // It clears its handle before it ends; the end may take a while on a loaded machine.
  EXPECT_EQ(winhost::WaitForSingleObject(app.process, 120'000), winhost::WAIT_OBJECT_0);
}

TEST_F(AppProcess, IgnoredMessagesEndInTerminationAndANameDifferingInCaseIsLeftAlone) {
  StartedProgram app, other;
  StartDesktopApp(app, 0);
  // Lives in another folder and is named in lower case; the action must not terminate it.
  Start(other, winhost::testing::InstallTestProgram(root_.path() / "other" / "gearwise.exe", TestProgramBehaviour{0, 60000}));

  const auto started = std::chrono::steady_clock::now();
  action_.CloseDesktop();
  const auto elapsed = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(log_.Count("debug: close desktop. window_handle="), 10);
  EXPECT_THAT(Messages(), ::testing::SizeIs(10));
  EXPECT_THAT(Messages(), Each(winhost::WM_CLOSE));
  EXPECT_TRUE(log_.Has("debug: retries count limit reached"));
  // The ignored messages leave termination to end the program, with exit code 1.
  EXPECT_EQ(app.ExitCode(), 1u);
  EXPECT_TRUE(other.Running());
  // Ten messages with a 100 ms pause each, plus one further second, give the 2000 ms lower bound.
  EXPECT_GE(elapsed, std::chrono::milliseconds(10 * 100 + 1000));
}

TEST_F(AppProcess, ProcessThatRefusesTerminationStillGetsItsSecond) {
  StartedProgram app;
  // unkillable makes the program refuse termination.
  StartDesktopApp(app, 0, true);
  const auto started = std::chrono::steady_clock::now();
  action_.TerminateDesktop();
  // The action still spends at least a second on it, and the refusal is not logged as an error.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_TRUE(app.Running());
  EXPECT_FALSE(log_.Contains("error:"));
}

TEST_F(AppProcess, InterruptionWhileWaitingEndsClosingBeforeTermination) {
  StartedProgram app;
  StartDesktopApp(app, 0);
  bool interrupted = false;
  // CloseDesktop runs on its own thread so it can be interrupted while it pauses between messages.
  boost::thread worker([&] {
    try {
      action_.CloseDesktop();
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  // 250 ms puts the interrupt inside the message loop, before the retries run out and termination
  // starts.
  boost::this_thread::sleep_for(boost::chrono::milliseconds(250));
  worker.interrupt();
  worker.join();
  EXPECT_TRUE(interrupted);
  // Still running, so the interruption ended the action before any termination.
  EXPECT_TRUE(app.Running());
}

TEST_F(AppProcess, LaunchStartsTheProgramWithItsArgumentsAndOnlyLogsAFailure) {
  const fs::path exe = winhost::testing::InstallTestProgram(version_dir_ / "Gearwise.exe");
  // The argument string reaches the started program split into separate arguments.
  action_.LaunchApp(exe, L"--launched-by-installer --start-scan");
  const auto runs = winhost::testing::WaitForTestProgramRuns("Gearwise.exe");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0].arguments, ElementsAre("--launched-by-installer", "--start-scan"));

  // A missing executable fails process creation; the action logs it and does not throw, so the
  // test reaches the check below.
  action_.LaunchApp(version_dir_ / "missing.exe", L"");
  EXPECT_TRUE(log_.Has("error: failed to launch app. error=failed to create process. error=2"));
}

}  // namespace
}  // namespace InstallerKernel
