/*
 * Tests the fault rules that InjectFault adds and TakeFault consults. A rule names an operation
 * and may name a target, matched regardless of case or as a glob. It also gives a code and how
 * many calls to skip and fail. Record rules log each call they meet, held rules block the calling
 * process for good, and PausedCall blocks one call until it is released. Forked children show that
 * rules are seen across processes; ClearFaults and ClearRecordedCalls reset the rules and the
 * record.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-handles.h"
#include "winhost/file-io.h"
#include "winhost/files.h"
#include "winhost/folders.h"
#include "winhost/handles.h"
#include "winhost/text.h"
#include "winhost/testing/test-files.h"
#include "winhost/testing/paused-call.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

TEST(Faults, RulesMatchTargetCountAndSkip) {
  testing::ScopedHostRoot root;
  // The fields are operation, target, code, times and skip. A call with another target, like
  // "other", uses up neither the skip nor a firing.
  InjectFault({"Op", std::string("Target"), 5, 2, 1});
  EXPECT_FALSE(TakeFault("Op", "other"));
  EXPECT_FALSE(TakeFault("Op", "TARGET"));        // skipped once
  EXPECT_EQ(TakeFault("Op", "target"), 5);        // then fires twice
  EXPECT_EQ(TakeFault("Op", "target"), 5);
  EXPECT_FALSE(TakeFault("Op", "target"));
  // With no target, the rule meets the operation on any target.
  InjectFault({"Any", std::nullopt, 7});
  EXPECT_EQ(TakeFault("Any", "x"), 7);
  EXPECT_EQ(TakeFault("Any", "y"), 7);
  ClearFaults();
  EXPECT_FALSE(TakeFault("Any", "x"));
}

// A pattern stands for the names a run makes of its own; its other characters, brackets for the
// glob's own, are themselves.
TEST(Faults, APatternTargetMatchesNamesOfEachRun) {
  testing::ScopedHostRoot root;
  // The pattern is compared regardless of case, as the C:\Logs name shows, and each star spans any
  // run of characters.
  InjectFault({.operation = "Op", .target = std::string("c:\\logs\\*_pid=*.txt"), .code = 5, .times = -1,
               .pattern = true});
  EXPECT_EQ(TakeFault("Op", "C:\\Logs\\2026.12.14_installer_pid=42.txt"), 5);
  EXPECT_FALSE(TakeFault("Op", "c:\\logs\\other.txt"));
  ClearFaults();
  // A star inside brackets is a literal star, so only "a*b" matches.
  InjectFault({.operation = "Op", .target = std::string("a[*]b"), .code = 5, .pattern = true});
  EXPECT_EQ(TakeFault("Op", "a*b"), 5);
  EXPECT_FALSE(TakeFault("Op", "axb"));
  // The Op rule above stays in place; this rule has its own operation and shows the exact
  // comparison.
  InjectFault({.operation = "Exact", .target = std::string("a*b"), .code = 5});
  EXPECT_FALSE(TakeFault("Exact", "axb")) << "without the flag a star is a star";
}

// A record rule fails nothing and takes no firing or skip from a failing rule beside it.
TEST(Faults, ARecordRuleWritesEachCallItMeetsWithWhatItAsks) {
  testing::ScopedHostRoot root;
  // Operation "*" records calls of every operation, and a record rule never fails a call.
  InjectFault({.operation = "*", .record = true});
  InjectFault({.operation = "Op", .target = std::string("t"), .code = 5, .times = 1, .skip = 1});
  // The failing rule skips this call and fires on the next one; the record rule beside it changes
  // neither count.
  EXPECT_FALSE(TakeFault("Op", "t"));
  EXPECT_EQ(TakeFault("Op", "T"), 5);
  // The third argument carries the access and disposition that the record keeps; no rule fails
  // Other, so nothing is returned.
  EXPECT_FALSE(TakeFault("Other", "x", {0x80000000u, 3u}));
  // Three calls are recorded in call order, including the Op call that failed.
  const auto calls = RecordedCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].operation, "Op");
  EXPECT_EQ(calls[1].target, "T");
  EXPECT_EQ(calls[2].detail.access, 0x80000000u);
  EXPECT_EQ(calls[2].detail.disposition, 3u);
  // No fork happened here, so the recorded process is this one.
  EXPECT_EQ(calls[0].process_id, static_cast<int>(::getpid()));
  ClearFaults();
  // The record rule was cleared too, so this call adds no entry.
  EXPECT_FALSE(TakeFault("Op", "t"));
  EXPECT_EQ(RecordedCalls().size(), 3u) << "the record outlives its rules";
  ClearRecordedCalls();
  EXPECT_TRUE(RecordedCalls().empty());
}

// Through the host's own calls: an open with its access and disposition, and a removal, whose
// look at the entry asks the database only when a rule may concern it.
TEST(Faults, ARecordRuleMeetsTheHostsOpensAndRemovals) {
  testing::ScopedHostRoot root;
  const auto file = root.path() / "a.txt";
  testing::WriteTextFile(file, "a");
  InjectFault({.operation = "*", .record = true});
  HANDLE handle = CreateFileW(FromPath(file), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  ASSERT_TRUE(DeleteFileW(FromPath(file)));
  InjectFault({.operation = "RegOpenKeyExW", .record = true});
  ClearFaults("*");
  EXPECT_FALSE(TakeFault("CreateFileW", file.string()));
  const auto calls = RecordedCalls();
  // Exactly two entries, the open and then the removal; the TakeFault after clearing adds none.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, "CreateFileW");
  EXPECT_EQ(calls[0].target, file.string());
  EXPECT_EQ(calls[0].detail.access, GENERIC_READ);
  EXPECT_EQ(calls[0].detail.disposition, static_cast<std::uint32_t>(OPEN_EXISTING));
  EXPECT_EQ(calls[1].operation, "DeleteFileW");
  // A removal asks for no access, so its detail has none.
  EXPECT_FALSE(calls[1].detail.access);
}

TEST(Faults, ReachHostOperations) {
  testing::ScopedHostRoot root;
  // The rule fires on the first lookup only and returns the injected HRESULT in place of S_OK.
  InjectFault({"SHGetFolderPathW", std::string("35"), static_cast<std::int64_t>(0x80070005), 1});
  std::wstring path;
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), S_OK);
}

TEST(Faults, AHeldCallNeverReturnsAndShowsItWasReached) {
  testing::ScopedHostRoot root;
  InjectFault({.operation = "Op", .target = std::string("t"), .times = 1, .hold = true});
  // A held call never returns, so it runs in a forked child that the parent can watch and kill.
  const pid_t child = ::fork();
  if (child == 0) {
    TakeFault("Op", "t");
    ::_exit(3);  // never reached
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The firing is spent once the child reaches the call, which empties ListFaults and is how the
  // parent learns the call was reached. The wait is bounded at 30 seconds.
  while (!ListFaults().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(ListFaults().empty());
  int status = 0;
  // After a short pause, WNOHANG still reports no exit, so the child has not come back from
  // TakeFault.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);  // still held
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child ended only through the kill signal, never through its own _exit.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(TakeFault("Op", "t"));  // the firing was consumed
}

TEST(Faults, APausedCallGoesOnOnceReleased) {
  testing::ScopedHostRoot root;
  // The pause covers one call of Op on target t, and it reports nothing reached before any call is
  // made.
  testing::PausedCall pause("Op", "t");
  EXPECT_FALSE(pause.WaitUntilReached(std::chrono::milliseconds(0)));
  const pid_t child = ::fork();
  // The child blocks inside TakeFault until Release; exit code 0 means it saw no fault.
  if (child == 0) ::_exit(TakeFault("Op", "t") ? 1 : 0);  // goes on as if no rule were there
  ASSERT_TRUE(pause.WaitUntilReached(std::chrono::seconds(30)));
  int status = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);  // still waiting
  pause.Release();
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // After release, the child exits normally with 0, having gone on without a fault.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(TakeFault("Op", "t"));  // one call only
}

}  // namespace
}  // namespace winhost
