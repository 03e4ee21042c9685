/*
 * Exercises the host's window and message calls from two sides. One side is a window this process
 * creates, whose title, icon, visibility and message queue the host keeps and reports through
 * GetHostWindows. The other is a window owned by a test program started as another process, which
 * writes its handle to a JSON file under the root. Each test makes its own ScopedHostRoot first,
 * so windows and files from one test are not seen by the next. The other-process tests show which
 * calls such a window refuses, how posts reach its owner, and what is left once the owner closes
 * or is killed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "winhost/errors.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/testing/test-program.h"
#include "winhost/text.h"
#include "winhost/windows-and-messages.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

TEST(Windows, OwnWindowKeepsTitleIconVisibilityAndQueue) {
  testing::ScopedHostRoot root;
  HWND window = CreateHostWindow(L"Gearwise Installer");
  ASSERT_TRUE(window);
  EXPECT_TRUE(IsWindow(window));
  // ShowWindow answers whether the window was visible before the call. So the first call on a new
  // window gives FALSE and the second TRUE, which shows that a new window starts hidden.
  EXPECT_EQ(ShowWindow(window, SW_SHOW), FALSE) << "hidden before";
  EXPECT_EQ(ShowWindow(window, SW_SHOW), TRUE) << "shown before";
  EXPECT_TRUE(SetWindowTextW(window, L"Quenmark Gearwise \u00e9"));
  EXPECT_TRUE(SetWindowIcon(window, 100));

  auto windows = GetHostWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].handle, window);
  EXPECT_EQ(windows[0].title, L"Quenmark Gearwise \u00e9");
  EXPECT_EQ(windows[0].icon, 100);
  EXPECT_TRUE(windows[0].visible);

  // Posted messages queue in order; a filter takes only its range; PM_NOREMOVE leaves it there.
  ASSERT_TRUE(PostMessageW(window, 0x400, 1, 2));
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(GetHostWindows()[0].queued_messages, 2u);
  MSG message;
  // The filtered peek picks WM_CLOSE even though 0x400 was posted first, and PM_NOREMOVE keeps
  // both messages queued. The unfiltered peek that follows then removes the oldest one, 0x400,
  // with its wParam 1 and lParam 2.
  ASSERT_TRUE(PeekMessageW(&message, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_CLOSE);
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, 0x400u);
  EXPECT_EQ(message.wParam, 1u);
  EXPECT_EQ(message.lParam, 2);
  // WaitForWindowMessage finds the WM_CLOSE that the first peek left behind. With the queue then
  // empty, the 30 ms wait returns false.
  ASSERT_TRUE(WaitForWindowMessage(&message, window, 100));
  EXPECT_EQ(message.message, WM_CLOSE);
  EXPECT_FALSE(WaitForWindowMessage(&message, window, 30));

  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  // Once destroyed, the handle is unknown to the host, so posting to it fails the same way as
  // posting to a handle that was never issued.
  EXPECT_FALSE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Windows, UnknownHandlesAreRefusedWith1400) {
  testing::ScopedHostRoot root;
  // Zero, an arbitrary value and -1 each go through WindowHandleFromValue. SetLastError(0) clears
  // the last error first, so a 1400 left from the previous pass cannot make the check succeed.
  for (auto value : {std::int64_t{0}, std::int64_t{12345}, std::int64_t{-1}}) {
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(WindowHandleFromValue(value), WM_CLOSE, 0, 0)) << value;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << value;
    EXPECT_FALSE(SetWindowTextW(WindowHandleFromValue(value), L"x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }
}

class WindowOfAnotherProcess : public ::testing::Test {
 protected:
  // Starts the test program as "Gearwise.exe" with a window and returns its handle.
  HWND StartApplication(testing::TestProgramWindow window, int sleep_ms = 0) {
    // The test program is told where to write its handle, so HandleInFile can compare the file
    // with the handle that the run reports.
    window.handle_file = handle_file_;
    program_ = testing::InstallTestProgram(root_.path() / "Program Files" / "Quenmark" / "Gearwise.exe",
                                           testing::TestProgramBehaviour{.sleep_ms = sleep_ms, .window = window});
    process_ = testing::StartProgram(program_);
    auto runs = testing::WaitForTestProgramRuns("Gearwise.exe");
    // No run, or a run without a window, yields a null handle, which the tests' ASSERT_TRUE then
    // rejects.
    if (runs.empty() || !runs[0].window_handle) return nullptr;
    return WindowHandleFromValue(*runs[0].window_handle);
  }
  void TearDown() override {
    // Kills the program if one was started, whether or not it has already exited, and closes its
    // process handle.
    if (process_.hProcess) {
      TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
    }
  }
  std::int64_t HandleInFile() {
    // Parsing is done without exceptions. A missing or malformed file, or a JSON object without
    // the key, gives -1 instead of throwing.
    auto json = nlohmann::json::parse(testing::ReadTextFile(handle_file_), nullptr, false);
    return json.is_object() ? json.value("window-handle", std::int64_t{-1}) : -1;
  }

  testing::ScopedHostRoot root_;
  fs::path handle_file_ = root_.path() / "ProgramData" / "Quenmark" / "Gearwise" / "settings" / "desktop";
  fs::path program_;
  PROCESS_INFORMATION process_;
};

TEST_F(WindowOfAnotherProcess, ClosesAfterTheSecondMessageAndThenRefusesPosts) {
  HWND window = StartApplication({.title = "Gearwise", .close_after = 2});
  ASSERT_TRUE(window);
  EXPECT_EQ(HandleInFile(), WindowHandleValue(window));
  // Posts to another process's window are accepted, but changing its title from here is answered
  // with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(SetWindowTextW(window, L"not mine"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  EXPECT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, 5000), WAIT_OBJECT_0);
  // With close_after = 2 the program closes after the second WM_CLOSE, exits with 0 and sets the
  // handle in the file to 0.
  EXPECT_EQ(HandleInFile(), 0);
  EXPECT_FALSE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  auto runs = testing::TestProgramRuns("Gearwise.exe");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].messages, (std::vector<unsigned>{WM_CLOSE, WM_CLOSE}));
  EXPECT_EQ(runs[0].exit_code, 0);
}

// Killed, it cannot clear the file or destroy its window: the stale handle then answers 1400.
TEST_F(WindowOfAnotherProcess, WindowOfAKilledOwnerIsGone) {
  HWND window = StartApplication({.title = "Gearwise", .close_after = 0});
  ASSERT_TRUE(window);
  EXPECT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  ASSERT_TRUE(TerminateProcess(process_.hProcess, 1));
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(HandleInFile(), WindowHandleValue(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // The window of the killed owner is dropped from GetHostWindows too.
  EXPECT_TRUE(GetHostWindows().empty());
}

TEST_F(WindowOfAnotherProcess, HostToolShowsTheWindow) {
  HWND window = StartApplication({.title = "Quenmark Gearwise", .close_after = 0});
  ASSERT_TRUE(window);
  auto shown = testing::RunCommand(std::string(WINHOST_TOOL) + " --root '" + root_.path().string() + "' show");
  EXPECT_EQ(shown.status, 0);
  // The tool prints each window under the windows heading as handle, pid, visibility, icon and
  // quoted title, separated by tabs. The icon shows "-" here because none was set.
  EXPECT_NE(shown.output.find("== windows\n  " + std::to_string(WindowHandleValue(window)) + "\tpid " +
                              std::to_string(process_.dwProcessId) + "\tshown\ticon -\t\"Quenmark Gearwise\""),
            std::string::npos)
      << shown.output;
}

}  // namespace
}  // namespace winhost
