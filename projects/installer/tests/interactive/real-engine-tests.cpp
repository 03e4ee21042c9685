// The five script objects through a real page in the real engine: the test page calls every
// method from JavaScript and checks the answers (and that malformed window requests are refused),
// receives 1000 progress events in order and closes the window while the action's signals keep
// coming.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "installer-kernel/signals.h"
#include "interactive-run.h"
#include "sciter/api.h"
#include "page-engine-testing/sanitizer-suppressions.h"
#include "window-test-support.h"
#include "winhost/shell.h"

namespace {

using interactive_testing::RealEngineTest;

bool PageIsReady(const interactive_testing::RecordingStatistics& statistics) {
  for (const auto& click : statistics.Clicks())
    if (click.value("Button", "") == "ready") return true;
  return false;
}

// The engine runs in a process of its own: this test program again, with the leak checker off
// (see sanitizer-suppressions.h).
TEST(RealEngineProcess, PageCallsEveryMethodAndGetsItsEventsInOrder) {
  const auto run = winhost::testing::RunCommand(
      std::string("GW_REAL_ENGINE_CHILD=1 ASAN_OPTIONS=\"${ASAN_OPTIONS}:") +
      page_engine::testing::kWindowProcessLeakOptions +
      "\" /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=RealEngineTest.PageCallsEveryMethodAndGetsItsEventsInOrder 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST_F(RealEngineTest, PageCallsEveryMethodAndGetsItsEventsInOrder) {
  if (!std::getenv("GW_REAL_ENGINE_CHILD")) GTEST_SKIP() << "runs inside RealEngineProcess";
  ASSERT_FALSE(display_.name().empty()) << "no X server";
  auto signals = std::static_pointer_cast<InstallerKernel::Signals>(KernelHolder::Instance()->GetSignals());
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop && !PageIsReady(*statistics_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (stop) return;
    if (!PageIsReady(*statistics_)) {
      // The page never got going: end the loop so the test can report what it logged.
      sciter::api()->SciterPostCall([](void*, int run) { if (run) sciter::api()->SciterExec(SCITER_APP_STOP, 0, 0); }, nullptr);
      return;
    }
    signals->FireActionStarted(InstallerKernel::Action::Install);
    for (int i = 1; i <= 1000; ++i) signals->OnProgressChanged(InstallerKernel::Action::Install, {i / 1000.0});
    // The action goes on while the page closes the window.
    while (!stop) {
      signals->OnProgressChanged(InstallerKernel::Action::Install, {1.0});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int result = StartWithUi();
  stop = true;
  worker.join();

  EXPECT_EQ(result, 0);
  EXPECT_FALSE(log_.Contains("check failed")) << log_.Text();
  EXPECT_TRUE(log_.Has("debug: SCRIPT: checks done. failures=0")) << log_.Text();
  EXPECT_TRUE(log_.Has("debug: close window request"));
  EXPECT_TRUE(log_.Contains("window request refused: width is not a number")) << "refusals are logged";
  EXPECT_TRUE(log_.Has("debug: DOM: engine shut down")) << "the log sink outlives the engine";
  const auto requests = winhost::GetShellRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].file.find(L"customValue=eula"), std::wstring::npos);
  EXPECT_EQ(statistics_->Clicks().front().value("Select", ""), "all");
}

}  // namespace
