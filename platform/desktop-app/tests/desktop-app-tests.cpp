/*
 * These tests check option parsing on its own, then start the desktop application in a scoped host
 * root and watch its settings file and its window. The handle appears once the hidden window
 * exists, and it survives a first WM_CLOSE when two are asked for. It turns 0 at a clean exit.
 * With termination refused, the process stays alive.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desktop-app-options.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"
#include "winhost/windows-and-messages.h"

namespace desktop_app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DesktopAppOptions, CloseCountTerminationAndWindowState) {
  struct Row {
    std::vector<std::string> arguments;
    int close_after;
    bool refuse_termination, minimized;
  };
  // The last row shows that an unknown option is ignored and that any window state other than
  // "minimized" leaves the window shown.
  for (const Row& row : {Row{{}, 1, false, false},
                         Row{{"--close-after=3", "--refuse-termination"}, 3, true, false},
                         Row{{"--ignore-close", "--initial-window-state=minimized"}, 0, false, true},
                         Row{{"--notifications-url-protocol=quenmark-gearwise:x", "--initial-window-state=normal"}, 1,
                             false, false}}) {
    const auto options = ParseOptions(row.arguments);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->close_after, row.close_after);
    EXPECT_EQ(options->refuse_termination, row.refuse_termination);
    EXPECT_EQ(options->minimized, row.minimized);
  }
  // These cover an empty count, a non-numeric count and a negative count, each of which makes the
  // whole parse empty.
  for (const char* bad : {"--close-after=", "--close-after=x", "--close-after=-1"})
    EXPECT_FALSE(ParseOptions({bad})) << bad;
}

class DesktopApp : public ::testing::Test {
 protected:
  // This runs before root_ is destroyed, because members are destroyed after the destructor body,
  // so the program is stopped while its host root still exists.
  ~DesktopApp() override {
    if (process_) {
      winhost::TerminateProcess(process_, 1);
      winhost::CloseHandle(process_);
    }
  }

  void Start(const std::wstring& arguments) {
    process_ = winhost::testing::StartProgram(DESKTOP_APP, arguments).hProcess;
  }

  // The "window-handle" of the settings file, once it says `wanted` (any non-zero handle for -1).
  std::int64_t WaitForHandle(std::int64_t wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // -2 means no usable value: the file is missing, is half-written, is not an object, or lacks
    // the key.
    std::int64_t handle = -2;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(settings_file_);
      // With exceptions off, malformed or partial JSON gives a discarded value, so the is_object
      // check turns it into -2 instead of throwing.
      auto json = nlohmann::json::parse(in, nullptr, false);
      handle = json.is_object() ? json.value("window-handle", std::int64_t{-2}) : -2;
      // The loop stops at a match or after 120 s. Either way it returns the last value it read, so
      // a caller can assert on it.
      if (handle == wanted || (wanted == -1 && handle > 0)) break;
      std::this_thread::sleep_for(10ms);
    }
    return handle;
  }

  winhost::testing::ScopedHostRoot root_;
  const fs::path settings_file_ = root_.path() / "ProgramData" / "Quenmark" / "Gearwise" / "settings" / "desktop";
  winhost::HANDLE process_ = nullptr;
};

TEST_F(DesktopApp, KeepsItsWindowHandleUntilTheCloseItWaitsFor) {
  Start(L"--close-after=2 --initial-window-state=minimized");
  const auto handle = WaitForHandle(-1);
  ASSERT_GT(handle, 0);
  const auto windows = winhost::GetHostWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(winhost::WindowHandleValue(windows[0].handle), handle);
  EXPECT_FALSE(windows[0].visible);

  const auto window = winhost::WindowHandleFromValue(handle);
  ASSERT_TRUE(winhost::PostMessageW(window, winhost::WM_CLOSE, 0, 0));
  // The pause gives the program time to handle the first close. A zero-timeout wait that returns
  // WAIT_TIMEOUT shows it is still running, because it waits for 2 closes.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(winhost::WaitForSingleObject(process_, 0), winhost::WAIT_TIMEOUT);
  ASSERT_TRUE(winhost::PostMessageW(window, winhost::WM_CLOSE, 0, 0));
  EXPECT_EQ(winhost::WaitForSingleObject(process_, 120000), winhost::WAIT_OBJECT_0);
  // The program writes 0 before it destroys its window and exits with 0.
  EXPECT_EQ(WaitForHandle(0), 0);
  winhost::DWORD code = 1;
  winhost::GetExitCodeProcess(process_, &code);
  EXPECT_EQ(code, 0u);
}

TEST_F(DesktopApp, RefusesTerminationWhenAskedTo) {
  Start(L"--ignore-close --refuse-termination");
  ASSERT_GT(WaitForHandle(-1), 0);
  // The injected access-denied fault makes this call fail, and the 200 ms wait confirms the
  // process is still alive.
  EXPECT_FALSE(winhost::TerminateProcess(process_, 1));
  EXPECT_EQ(winhost::WaitForSingleObject(process_, 200), winhost::WAIT_TIMEOUT);
}

}  // namespace
}  // namespace desktop_app
