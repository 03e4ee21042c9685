/*
 * Tests COM apartment set-up and the shell helpers: verb names for Action values, URL escaping,
 * and how Execute waits and fails. Each test runs under a ScopedHostRoot, the simulated machine
 * whose COM state, faults and program runs the assertions read. ComInitializer is expected to undo
 * only the initialisations that succeeded. Execute is expected to leave the apartment count at 0
 * whether it succeeds or throws.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common_helpers/text.h"
#include "logging/testing/log-capture.h"
#include "process_helper/com-initializer.h"
#include "process_helper/shell.h"
#include "winhost/com.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/profile.h"
#include "winhost/shell.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-program.h"

namespace ProcessHelper::Shell {
namespace {
namespace fs = std::filesystem;

TEST(ComInitializer, UndoesOnlyWhatItDid) {
  winhost::testing::ScopedHostRoot root;
  // A fresh thread starts with no apartment, so the counts below belong to that thread alone and
  // start from 0.
  std::thread([] {
    {
      ComInitializer first(winhost::COINIT_APARTMENTTHREADED | winhost::COINIT_DISABLE_OLE1DDE);
      {
        ComInitializer again(winhost::COINIT_APARTMENTTHREADED);  // S_FALSE: counted, undone
        EXPECT_EQ(winhost::GetComApartmentState().count, 2);
      }
      {
        ComInitializer other_mode(winhost::COINIT_MULTITHREADED);  // no throw, nothing to undo
        EXPECT_EQ(winhost::GetComApartmentState().count, 1);
      }
      EXPECT_EQ(winhost::GetComApartmentState().count, 1);
      // The refused multithreaded request did not change the apartment's mode.
      EXPECT_FALSE(winhost::GetComApartmentState().multithreaded);
    }
    // With all scopes closed the count is back to 0, so each successful initialisation was undone
    // exactly once.
    EXPECT_EQ(winhost::GetComApartmentState().count, 0);
  }).join();

  winhost::InjectFault({"CoInitializeEx", std::nullopt, winhost::E_OUTOFMEMORY, 1});
  try {
    ComInitializer failing(0);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // The injected HRESULT appears as a signed decimal in the message.
    EXPECT_STREQ(e.what(), "failed to initialize com. result = -2147024882");
  }
  // A constructor that throws leaves nothing to undo, so the count stays 0.
  EXPECT_EQ(winhost::GetComApartmentState().count, 0);
}

TEST(Shell, VerbTexts) {
  const std::pair<std::int32_t, std::wstring> verbs[] = {{0, L"edit"},  {1, L"explore"}, {2, L"find"}, {3, L"open"},
                                                         {4, L"print"}, {5, L"runas"},   {6, L"unknown"}};
  for (const auto& [value, text] : verbs) {
    Logging::testing::LogCapture log;
    EXPECT_EQ(to_wstring(static_cast<Action>(value)), text);
    EXPECT_TRUE(log.Has("debug: convert action to wstring. action = " + std::to_string(value)));
    // Only value 6, outside the named verbs, maps to "unknown" and logs the unknown-action error.
    EXPECT_EQ(log.Has("error: unknown action=" + std::to_string(value)), value == 6);
  }
}

TEST(Shell, EscapeUrlCanonicalisesOnlyWebAddresses) {
  winhost::testing::ScopedHostRoot root;
  // Only lowercase http and https at the very start are escaped. In the first case the path's
  // blank becomes %20 while the query's blank is kept. Quoted or other schemes come back
  // unchanged.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"https://example.com/a b?q=x y", L"https://example.com/a%20b?q=x y"},
      {L"http://example.com/a b", L"http://example.com/a%20b"},
      {L"HTTPS://example.com/a b", L"HTTPS://example.com/a b"},
      {L"ftp://example.com/a b", L"ftp://example.com/a b"},
      {L"\"https://example.com/a b\"", L"\"https://example.com/a b\""},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(EscapeUrl(url), expected) << WStringToString(url);

  Logging::testing::LogCapture log;
  std::wstring too_long = L"https://example.com/" + std::wstring(3000, L'a');
  // When canonicalising fails, the input comes back unchanged and the failure code is logged with
  // the URL.
  EXPECT_EQ(EscapeUrl(too_long), too_long);
  EXPECT_TRUE(log.Has("error: Error canonicalizing URL (" + WStringToString(too_long) + ") Error code: 122"));
}

class ShellExecute : public ::testing::Test {
 protected:
  // Whether the latest run of the program has ended.
  static bool Ended() {
    auto runs = winhost::testing::TestProgramRuns("Gearwise.exe");
    return !runs.empty() && runs.back().exit_code.has_value();
  }
  winhost::testing::ScopedHostRoot root_;
  // Each run sleeps 400 ms, long enough for an Execute that does not wait to return before the run
  // ends.
  fs::path program_ = winhost::testing::InstallTestProgram(root_.path() / "Program Files" / "Quenmark" / "Gearwise.exe",
                                                           winhost::testing::TestProgramBehaviour{.sleep_ms = 400});
};

TEST_F(ShellExecute, WaitsForTheProgramOnlyWhenAsked) {
  CreationOptions options{Action::Open, PathToWString(program_), L"", L"", 1, true, false};
  // With wait set, Execute returns only after the program has ended, and its own COM set-up is
  // undone.
  EXPECT_TRUE(Execute(options));
  EXPECT_TRUE(Ended());
  EXPECT_EQ(winhost::GetComApartmentState().count, 0);

  options.wait = false;
  EXPECT_TRUE(Execute(options));
  // Waits until the second run is recorded, so the check below sees the new, still sleeping run
  // rather than the first.
  winhost::testing::WaitForTestProgramRuns("Gearwise.exe", 2);
  EXPECT_FALSE(Ended());
}

TEST_F(ShellExecute, Failures) {
  winhost::InjectFault({"ShellExecuteExW", std::nullopt, winhost::ERROR_ACCESS_DENIED, 1});
  CreationOptions options{Action::Open, PathToWString(program_), L"", L"", 1, false, false};
  try {
    Execute(options);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to ShellExecuteEx. error=5");
  }
  // An Execute that throws still balances its COM initialisation.
  EXPECT_EQ(winhost::GetComApartmentState().count, 0);

  // An address goes to the opener, which gives no process handle to wait for.
  winhost::SetProfileValue(winhost::kOpenerProfileKey, "\"" + program_.string() + "\"");
  // wait is true here, so the missing process handle is an error rather than ignored.
  CreationOptions address{Action::Open, L"https://example.com/", L"", L"", 1, true, false};
  try {
    Execute(address);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to get process handle while ShellExecuteEx");
  }
  EXPECT_EQ(winhost::GetComApartmentState().count, 0);
}

}  // namespace
}  // namespace ProcessHelper::Shell
