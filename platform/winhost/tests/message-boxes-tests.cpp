// A message box waits for its answer, which comes from another thread or process: the host's own
// calls, the test answerer or the host tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/message-boxes.h"
#include "winhost/testing/message-box-answerer.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/windows-and-messages.h"

namespace winhost {
namespace {

using ::testing::HasSubstr;

// The open boxes once at least one is open; empty after two minutes without one.
std::vector<HostMessageBox> WaitForOpenBox() {
  // Polls every 5 ms until the deadline, because the box opens on another thread and gives no
  // signal to wait on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto boxes = GetHostMessageBoxes(); !boxes.empty()) return boxes;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

std::future<int> ShowInAnotherThread(const std::wstring& text) {
  // MessageBoxW blocks until an answer comes, so it runs on its own thread; text is captured by
  // value so it outlives the caller's argument.
  return std::async(std::launch::async, [text] { return MessageBoxW(nullptr, text, L"Quenmark Gearwise", MB_OK | MB_ICONERROR); });
}

TEST(MessageBoxes, WaitsUntilAnsweredAndIsGoneAfter) {
  testing::ScopedHostRoot root;
  auto shown = ShowInAnotherThread(L"Setup cannot continue.\nSee the log.");
  const auto boxes = WaitForOpenBox();
  ASSERT_EQ(boxes.size(), 1u);
  // The box records the process that opened it, here this test process.
  EXPECT_EQ(boxes[0].owner_pid, static_cast<DWORD>(::getpid()));
  EXPECT_EQ(boxes[0].text, L"Setup cannot continue.\nSee the log.");
  EXPECT_EQ(boxes[0].caption, L"Quenmark Gearwise");
  EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
  // A 100 ms wait that times out shows the call is still blocked before any answer.
  EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "returned unanswered";

  // Button value 2 is not offered by an MB_OK box, so the answer is refused and the box stays open
  // for the valid answer next.
  EXPECT_FALSE(AnswerHostMessageBox(boxes[0].id, 2)) << "an OK box has no other button";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(AnswerHostMessageBox(boxes[0].id, IDOK));
  EXPECT_EQ(shown.get(), IDOK);
  EXPECT_TRUE(GetHostMessageBoxes().empty());
  // Once answered, the box's id no longer names an open box, hence the invalid window handle code.
  EXPECT_FALSE(AnswerHostMessageBox(boxes[0].id, IDOK)) << "answered twice";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Each call fails before anything is shown; the answerer would free a call that showed a box anyway.
TEST(MessageBoxes, RefusedCallsShowNothing) {
  testing::ScopedHostRoot root;
  // The answerer records every box it answers, so an empty record afterwards shows no call got as
  // far as showing one.
  testing::MessageBoxAnswerer answerer;
  // Armed for one call with this caption, so only the first row meets the fault.
  InjectFault({.operation = "MessageBoxW", .target = "Quenmark Gearwise", .code = ERROR_ACCESS_DENIED, .times = 1});
  const struct {
    HWND owner;
    UINT type;
    DWORD error;
  } rows[] = {
      {nullptr, MB_OK, ERROR_ACCESS_DENIED},          // the fault
      {nullptr, 0x4 /* yes and no */, ERROR_INVALID_PARAMETER},
      {WindowHandleFromValue(12345), MB_OK, ERROR_INVALID_WINDOW_HANDLE},
  };
  // Each row's call must return 0 and leave that row's error.
  for (const auto& row : rows) {
    SetLastError(0);
    EXPECT_EQ(MessageBoxW(row.owner, L"text", L"Quenmark Gearwise", row.type), 0) << row.error;
    EXPECT_EQ(GetLastError(), row.error);
  }
  EXPECT_TRUE(answerer.Answered().empty());

  // The owner's own window is a valid owner.
  HWND window = CreateHostWindow(L"Quenmark Gearwise");
  // With a window this process created as owner, the box opens and the answerer returns IDOK.
  EXPECT_EQ(MessageBoxW(window, L"text", L"Quenmark Gearwise", MB_OK), IDOK);
  ASSERT_EQ(answerer.Answered().size(), 1u);
  EXPECT_EQ(answerer.Answered()[0].text, L"text");
}

TEST(MessageBoxes, HostToolListsAndAnswersTheOpenBox) {
  testing::ScopedHostRoot root;
  // The tool runs as a separate process on the same host root, so it sees the box this process
  // opened.
  const std::string tool = std::string(WINHOST_TOOL) + " --root '" + root.path().string() + "' ";
  auto shown = ShowInAnotherThread(L"Setup cannot continue.\nSee C:\\logs.");
  const auto boxes = WaitForOpenBox();
  ASSERT_EQ(boxes.size(), 1u);

  const auto listed = testing::RunCommand(tool + "message list");
  EXPECT_EQ(listed.status, 0);
  // Listing format: id, owner pid, type in decimal (MB_OK | MB_ICONERROR is 16), then caption and
  // text quoted, with the newline escaped.
  EXPECT_EQ(listed.output, "  " + std::to_string(boxes[0].id) + "\tpid " + std::to_string(::getpid()) +
                               "\ttype 16\t\"Quenmark Gearwise\"\t\"Setup cannot continue.\\nSee C:\\logs.\"\n");
  EXPECT_THAT(testing::RunCommand(tool + "show").output, HasSubstr("== message boxes\n"));
  const auto dump = nlohmann::json::parse(testing::RunCommand(tool + "show --json").output);
  ASSERT_EQ(dump["message_boxes"].size(), 1u);
  EXPECT_EQ(dump["message_boxes"][0]["text"], "Setup cannot continue.\nSee C:\\logs.");
  EXPECT_EQ(dump["message_boxes"][0]["pid"], ::getpid());

  // A button the box lacks is refused with status 2, and the box stays open for the next answer.
  const auto wrong = testing::RunCommand(tool + "message answer --button cancel 2>&1");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_THAT(wrong.output, HasSubstr("--button must be ok"));
  // With no id given, the tool answers the one open box.
  EXPECT_EQ(testing::RunCommand(tool + "message answer --button ok").status, 0);
  EXPECT_EQ(shown.get(), IDOK);

  // With no box open, the tool exits with status 1 rather than the usage status 2.
  const auto none = testing::RunCommand(tool + "message answer 2>&1");
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.output, HasSubstr("no message box is open"));
  const auto gone = testing::RunCommand(tool + "message answer " + std::to_string(boxes[0].id) + " 2>&1");
  EXPECT_EQ(gone.status, 1);
  // For a stale id, the tool prints the Windows message and code.
  EXPECT_THAT(gone.output, HasSubstr("Invalid window handle. (1400)"));
}

}  // namespace
}  // namespace winhost
