/*
 * Tests SpawnAsUser, which hands an open request to the desktop shell so that it runs as the
 * signed-in desktop user rather than as this process. SetUp installs a test program as the address
 * opener in a temporary folder outside the host root and names it in the profile. The opener's
 * recorded runs then show what arguments reached it and as whom. Start returns an Answer with an
 * outcome and an HRESULT, which Describe turns into text; Execute returns a bool. The tests cover
 * quoting, the separate worker thread for COM, a missing desktop, each failing step of the shell
 * chain, and the time limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common_helpers/text.h"
#include "logging/testing/log-capture.h"
#include "process_helper/com-initializer.h"
#include "process_helper/spawn-as-user.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/process.h"
#include "winhost/profile.h"
#include "winhost/shell.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-program.h"

namespace ProcessHelper::Shell {
namespace {
namespace fs = std::filesystem;

class SpawnAsUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Outside the (private) host root, so that a dropped identity can run and write there.
    char pattern[] = "/tmp/spawn-as-user-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the created folder's path.
    ASSERT_TRUE(::mkdtemp(pattern));
    shared_ = pattern;
    // Open to everyone so that an opener running under another identity can write its record here.
    fs::permissions(shared_, fs::perms::all);
    ::setenv("WINHOST_TEST_PROGRAM_FOLDER", shared_.c_str(), 1);
    opener_ = winhost::testing::InstallTestProgram(shared_ / "opener");
    // Group and others may read and execute it, so a dropped identity can still run it, but only
    // the owner may write it.
    fs::permissions(opener_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    received_ = shared_ / "opener.runs";
    // Makes this copy the program the shell starts for addresses.
    winhost::SetProfileValue(winhost::kOpenerProfileKey, "\"" + opener_.string() + "\"");
  }
  void TearDown() override {
    ::unsetenv("WINHOST_TEST_PROGRAM_FOLDER");
    // Removes the folder with every record in it, so no run leaks into the next test.
    fs::remove_all(shared_);
  }

  std::vector<std::string> Received() {
    // Waits for the opener's first run. The placeholder makes a missing run show up in the failure
    // message instead of an empty list.
    auto runs = winhost::testing::WaitForTestProgramRuns("opener");
    return runs.empty() ? std::vector<std::string>{"(no run)"} : runs[0].arguments;
  }

  winhost::testing::ScopedHostRoot root_;
  fs::path shared_, opener_;
  fs::path received_;  // the opener's record, written as the user it ran as
};

TEST_F(SpawnAsUserTest, DesktopUserOpensTheAddressAsOneArgumentWithoutItsQuotes) {
  Logging::testing::LogCapture log;
  // The outer quotes and the shell metacharacters check that the opener gets the text as one
  // argument, unquoted and not interpreted.
  const std::wstring address = L"\"https://example.com/r?a=1&b=$(touch pwned)|x y\"";
  std::thread([&] {
    // A user-interface thread in its own apartment may call it.
    ComInitializer sta(winhost::COINIT_APARTMENTTHREADED);
    EXPECT_TRUE(SpawnAsUser::Execute({Action::Open, address, L"", L"", 1, false, true}));
    // Execute leaves the caller's apartment count as it found it: only sta's initialisation
    // remains.
    EXPECT_EQ(winhost::GetComApartmentState().count, 1);
  }).join();
  EXPECT_EQ(Received(), std::vector<std::string>{"https://example.com/r?a=1&b=$(touch pwned)|x y"});
  auto requests = winhost::GetShellRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, L"open");
  // The shell request keeps the quotes; only the opener's argument loses them.
  EXPECT_EQ(requests[0].file, address);
  EXPECT_EQ(requests[0].show, 1);
  // bob is the desktop user of the simulated machine, and the request runs as him.
  EXPECT_EQ(requests[0].user, L"bob");
  EXPECT_TRUE(log.Has("debug: execute. what=" + WStringToString(address) + ". param="));
  // HRESULT 0 is S_OK.
  EXPECT_TRUE(log.Has("debug: ShellExecute succeeded. HRESULT=0"));
}

// A program is started by the shell itself, with its arguments, as the desktop user's process
// with his limited token: not elevated like this program.
TEST_F(SpawnAsUserTest, DesktopUserStartsAProgramWithItsArgumentsNotElevated) {
  const fs::path program = winhost::testing::InstallTestProgram(shared_ / "Gearwise.exe");
  ASSERT_TRUE(SpawnAsUser::Execute(
      {Action::Open, PathToWString(program), L"--update-run --initial-window-state=\"a b\"", L"", 1, false, true}));
  const auto runs = winhost::testing::WaitForTestProgramRuns("Gearwise.exe");
  ASSERT_EQ(runs.size(), 1u);
  // The argument string is split by the usual rule: the quoted blank stays inside one argument and
  // the quotes are dropped.
  EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"--update-run", "--initial-window-state=a b"}));
  EXPECT_EQ(runs[0].standard_user, "bob");
  EXPECT_EQ(winhost::GetProcessStarts().back().desktop_user, L"bob");
  // A program file is started directly, not through the opener.
  EXPECT_TRUE(winhost::testing::TestProgramRuns("opener").empty());
  ASSERT_EQ(winhost::GetShellRequests().size(), 1u);
  EXPECT_EQ(winhost::GetShellRequests()[0].user, L"bob");
}

TEST_F(SpawnAsUserTest, ComWorkRunsOnAThreadOtherThanTheCallers) {
  Logging::testing::LogCapture log(Logging::testing::kWithThreadPattern);
  EXPECT_TRUE(SpawnAsUser::Execute({Action::Open, L"https://example.com/", L"", L"", 1, false, true}));
  // ThreadOf reads the thread id logged with the matching line; kWithThreadPattern adds that id to
  // each line.
  const auto caller = log.ThreadOf("debug: execute. what=");
  EXPECT_EQ(caller, std::to_string(::gettid()));
  const auto worker = log.ThreadOf("debug: ShellExecute succeeded");
  EXPECT_FALSE(worker.empty()) << log.Text();
  // The shell call is logged from another thread, so the COM work does not run in the caller's
  // apartment.
  EXPECT_NE(worker, caller);
}

TEST_F(SpawnAsUserTest, UnknownVerbReachesTheShellAsUnknown) {
  // 6 is outside the named actions, yet the unknown verb, arguments and directory still reach the
  // shell unchanged.
  EXPECT_TRUE(SpawnAsUser::Execute({static_cast<Action>(6), L"x", L"p", L"d", 0, false, true}));
  auto requests = winhost::GetShellRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, L"unknown");
  EXPECT_EQ(requests[0].arguments, L"p");
  EXPECT_EQ(requests[0].directory, L"d");
}

TEST_F(SpawnAsUserTest, NobodyAtTheDesktop) {
  // Neither listed session has a connected desktop user, so no shell window is found.
  winhost::SetSessions({{0, 4, L""}, {1, 4, L"bob"}});  // bob's session is disconnected
  Logging::testing::LogCapture log;
  const auto answer = SpawnAsUser::Start({Action::Open, L"https://example.com/", L"", L"", 1, false, true});
  // kNoDesktop rather than kFailed: a missing desktop is told apart from a failing call.
  EXPECT_EQ(answer.outcome, SpawnAsUser::Answer::Outcome::kNoDesktop);
  EXPECT_EQ(SpawnAsUser::Describe(answer),
            "no desktop shell found (no one signed in at the desktop, an unattended run)");
  EXPECT_TRUE(log.Has("error: failed to execute. error=IShellWindow::FindWindowSW couldn't find SWC_DESKTOP.. "
                      "result=" + winhost::system_category().message(1)))
      << log.Text();
  // Nothing reached the shell.
  EXPECT_TRUE(winhost::GetShellRequests().empty());
}

TEST_F(SpawnAsUserTest, EachStepOfTheChainFailsCleanly) {
  // Text of the access-denied code as it appears in the expected log lines.
  const std::string denied = winhost::system_category().message(winhost::E_ACCESSDENIED);
  struct Case {
    const char* operation;
    std::optional<std::string> target;
    // Matching calls let through before the fault applies. It is 1 for the view query because the
    // shell makes the first such query itself.
    int skip;
    winhost::HRESULT code;
    std::string log_line;
    winhost::HRESULT answer;  // the result the caller is given
  };
  // Each row fails one step of the chain, in call order. The COM set-up and the IServiceProvider
  // query give the caller E_UNEXPECTED; the other rows pass their code through. The last row,
  // S_FALSE from ShellExecute, is logged as success yet reported as kFailed.
  const Case cases[] = {
      {"CoInitializeEx", {}, 0, winhost::E_OUTOFMEMORY,
       "error: failed to execute. error=failed to initialize com. result = -2147024882", winhost::E_UNEXPECTED},
      {"CoCreateInstance", "ShellWindows", 0, winhost::E_ACCESSDENIED,
       "error: failed to execute. error=IShellWindows::CoCreateInstance has failed.. result=" + denied, winhost::E_ACCESSDENIED},
      {"FindWindowSW", {}, 0, winhost::E_ACCESSDENIED,
       "error: failed to execute. error=IShellWindow::FindWindowSW has failed.. result=" + denied, winhost::E_ACCESSDENIED},
      {"QueryInterface", "IServiceProvider", 0, winhost::E_NOINTERFACE,
       "error: failed to execute. error=CComQIPtr<IServiceProvider> has failed.", winhost::E_UNEXPECTED},
      {"QueryService", {}, 0, winhost::E_ACCESSDENIED,
       "error: failed to execute. error=IServiceProvider::QueryService has failed.. result=" + denied, winhost::E_ACCESSDENIED},
      {"QueryActiveShellView", {}, 0, winhost::E_ACCESSDENIED,
       "error: failed to execute. error=IShellBrowser::QueryActiveShellView has failed.. result=" + denied, winhost::E_ACCESSDENIED},
      // The first query for the view is the shell's own, inside QueryActiveShellView.
      {"QueryInterface", "IShellView", 1, winhost::E_ACCESSDENIED,
       "error: failed to execute. error=IShellView::QueryInterface has failed.. result=" + denied, winhost::E_ACCESSDENIED},
      {"GetItemObject", {}, 0, winhost::E_ACCESSDENIED,
       "error: failed to execute. error=IShellView::GetItemObject has failed.. result=" + denied, winhost::E_ACCESSDENIED},
      {"QueryInterface", "IShellFolderViewDual", 0, winhost::E_ACCESSDENIED,
       "error: failed to execute. error=QueryInterface has failed.. result=" + denied, winhost::E_ACCESSDENIED},
      {"get_Application", {}, 0, winhost::E_ACCESSDENIED,
       "error: IShellFolderViewDual::get_Application has failed. result=-2147024891. message=" + denied, winhost::E_ACCESSDENIED},
      {"QueryInterface", "IShellDispatch2", 0, winhost::E_NOINTERFACE,
       "error: Failed to query IShellDispatch2 interface.", winhost::E_NOINTERFACE},
      {"ShellExecute", {}, 0, winhost::E_ACCESSDENIED,
       "error: IShellDispatch2::ShellExecute has failed. reuslt=-2147024891. message=" + denied, winhost::E_ACCESSDENIED},
      {"ShellExecute", {}, 0, winhost::S_FALSE, "debug: ShellExecute succeeded. HRESULT=1", winhost::S_FALSE},
  };
  for (const auto& c : cases) {
    // Faults are cleared for each case, so only one step fails at a time.
    winhost::ClearFaults();
    winhost::InjectFault({c.operation, c.target, c.code, 1, c.skip});
    Logging::testing::LogCapture log;
    const auto answer = SpawnAsUser::Start({Action::Open, L"https://example.com/", L"", L"", 1, false, true});
    EXPECT_EQ(answer.outcome, SpawnAsUser::Answer::Outcome::kFailed) << c.operation;
    EXPECT_EQ(answer.result, c.answer) << c.operation;
    EXPECT_TRUE(log.Has(c.log_line)) << c.operation << "\n" << log.Text();
  }
  // No case reached the shell's request list, and the opener never wrote its record.
  EXPECT_TRUE(winhost::GetShellRequests().empty());
  EXPECT_FALSE(fs::exists(received_));

  // A string the shell cannot be given is no std::exception: it reaches the caller.
  winhost::ClearFaults();
  winhost::InjectFault({"SysAllocString", std::nullopt, winhost::E_OUTOFMEMORY, 1});
  // Expected as winhost::ComException thrown out of Execute, not as a false result.
  EXPECT_THROW(SpawnAsUser::Execute({Action::Open, L"https://example.com/", L"", L"", 1, false, true}),
               winhost::ComException);
}

// As Windows' shell, the host's answers for a program file that is not there: nothing starts.
TEST_F(SpawnAsUserTest, AProgramFileThatIsNotThereIsNotFound) {
  const auto answer =
      SpawnAsUser::Start({Action::Open, PathToWString(shared_ / "Gearwise.exe"), L"--update-run", L"", 1, false, true});
  EXPECT_EQ(answer.outcome, SpawnAsUser::Answer::Outcome::kFailed);
  // HRESULT_FROM_WIN32 wraps the Win32 code, which Describe prints below as 0x80070002.
  EXPECT_EQ(answer.result, winhost::HRESULT_FROM_WIN32(winhost::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(SpawnAsUser::Describe(answer),
            "the desktop shell did not start it. result=0x80070002. message=The system cannot find the file specified.");
  EXPECT_TRUE(winhost::testing::TestProgramRuns("Gearwise.exe").empty());
  EXPECT_TRUE(winhost::testing::TestProgramRuns("opener").empty());
}

// A shell that never answers holds only the worker: past the limit the caller goes on, and the
// worker it leaves behind keeps nothing of its (this program still ends with it held).
TEST_F(SpawnAsUserTest, AShellThatNeverAnswersIsWaitedForOnlyUpToTheLimit) {
  // hold keeps the ShellExecute call from returning, so only the time limit ends the wait.
  winhost::InjectFault({.operation = "ShellExecute", .hold = true});
  Logging::testing::LogCapture log;
  // A 100 ms limit, which the log line reports as limit_ms=100.
  const auto answer = SpawnAsUser::Start({Action::Open, L"https://example.com/", L"", L"", 1, false, true},
                                         std::chrono::milliseconds(100));
  EXPECT_EQ(answer.outcome, SpawnAsUser::Answer::Outcome::kNoAnswer);
  EXPECT_EQ(SpawnAsUser::Describe(answer), "the desktop shell did not answer in time");
  EXPECT_TRUE(log.Has("error: the desktop shell did not answer in time, not waited for any longer. limit_ms=100. "
                      "what=https://example.com/"))
      << log.Text();
  // The held call never completed, so no request was recorded.
  EXPECT_TRUE(winhost::GetShellRequests().empty());
}

// Run as root, the opener runs as the desktop user's own identity when the profile names it.
TEST_F(SpawnAsUserTest, OpenerDropsToTheDesktopUser) {
  // Changing uid and gid needs root, so other users skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change identity";
  // The profile gives bob's uid and gid for the opener to switch to.
  winhost::SetProfileValue(winhost::UserUidProfileKey(L"bob"), "65534");
  winhost::SetProfileValue(winhost::UserGidProfileKey(L"bob"), "65534");
  ASSERT_TRUE(SpawnAsUser::Execute({Action::Open, L"https://example.com/", L"", L"", 1, false, true}));
  EXPECT_EQ(Received(), std::vector<std::string>{"https://example.com/"});
  struct stat info {};
  ASSERT_EQ(::stat(received_.c_str(), &info), 0);
  // The opener's record is owned by the profile's ids, so the opener ran under them.
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

}  // namespace
}  // namespace ProcessHelper::Shell
