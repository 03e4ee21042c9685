/*
 * Tests the Signals hub. Listeners attached through the ISignals interface must receive each raise
 * in the order they were attached. Disconnected and scoped connections must stop receiving raises.
 * A listener attached during a raise must see only later raises. An exception thrown by a listener
 * must leave the raise and skip the listeners after it. Attach and fire operations must log their
 * names. Attaching and dropping listeners on one thread while another thread raises must leave the
 * signal working.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logging/testing/log-capture.h"
#include "installer-kernel/signals.h"

namespace InstallerKernel {
namespace {

// Holders of the interface can attach to progress but not raise it.
template <typename T>
concept CanRaiseProgress = requires(T& signals) { signals.OnProgressChanged(Action::Init, Progress{}); };
// The concrete Signals exposes OnProgressChanged as something callable, but ISignals does not, so
// code that holds only the interface cannot raise progress.
static_assert(CanRaiseProgress<Signals>);
static_assert(!CanRaiseProgress<ISignals>);

TEST(Signals, EachSignalReachesItsListenersInAttachmentOrder) {
  Signals signals;
  // Every listener is attached through the interface reference, which shows its attach methods are
  // enough; only the concrete object raises.
  ISignals& listeners = signals;
  std::vector<std::string> calls;
  listeners.AttachOnActionStarted([&](Action a) { calls.push_back(fmt::format("started1 {}", a)); });
  listeners.AttachOnActionStarted([&](Action a) { calls.push_back(fmt::format("started2 {}", a)); });
  listeners.AttachOnProgressChanged(
      [&](Action a, const Progress& p) { calls.push_back(fmt::format("progress {} {}", a, p.position)); });
  listeners.AttachOnActionInterrupted([&](Action a) { calls.push_back(fmt::format("interrupted {}", a)); });
  listeners.AttachOnActionFinished([&](Action a) { calls.push_back(fmt::format("finished {}", a)); });
  listeners.AttachOnActionFailed(
      [&](Action a, const std::string& e) { calls.push_back(fmt::format("failed {} {}", a, e)); });
  listeners.AttachOnHideWindow([&] { calls.push_back("hide"); });

  // Each raise uses a different Action, so the expected strings show that each listener got the
  // action of its own signal; position 0.5 prints as "0.5".
  signals.FireActionStarted(Action::Install);
  signals.OnProgressChanged(Action::Install, Progress{0.5});
  signals.FireActionInterrupted(Action::Update);
  signals.FireActionFinished(Action::Uninstall);
  signals.FireActionFailed(Action::Init, "unknown action");
  signals.FireHideWindow();

  // Both started listeners run for the one raise, the first-attached first.
  EXPECT_EQ(calls, (std::vector<std::string>{"started1 Install", "started2 Install", "progress Install 0.5",
                                             "interrupted Update", "finished Uninstall",
                                             "failed Init unknown action", "hide"}));
}

TEST(Signals, DisconnectedListenersAreNotCalledAgain) {
  Signals signals;
  int self_removing = 0;
  int scoped = 0;
  boost::signals2::connection own;
  // `own` is assigned before any raise, so the listener can disconnect itself on its first call.
  own = signals.AttachOnActionFinished([&](Action) {
    ++self_removing;
    own.disconnect();
  });
  {
    // The scoped_connection disconnects when `guard` leaves the block, so the raise after the
    // block reaches neither listener and both counters stay at 1.
    boost::signals2::scoped_connection guard = signals.AttachOnActionFinished([&](Action) { ++scoped; });
    signals.FireActionFinished(Action::Install);
  }
  signals.FireActionFinished(Action::Install);
  EXPECT_EQ(self_removing, 1);
  EXPECT_EQ(scoped, 1);
}

TEST(Signals, ListenerAttachedDuringARaiseSeesOnlyLaterRaises) {
  Signals signals;
  int late_calls = 0;
  boost::signals2::scoped_connection late;
  signals.AttachOnActionStarted([&](Action) {
    // Checking `late.connected()` keeps the outer listener from attaching a new inner one on every
    // raise.
    if (!late.connected()) late = signals.AttachOnActionStarted([&](Action) { ++late_calls; });
  });
  signals.FireActionStarted(Action::Init);
  // The listener attached inside the first raise is not called by that same raise.
  EXPECT_EQ(late_calls, 0);
  signals.FireActionStarted(Action::Install);
  EXPECT_EQ(late_calls, 1);
}

TEST(Signals, ThrowingListenerLeavesTheRaiseAndSkipsTheRest) {
  Signals signals;
  int after = 0;
  // The throwing listener is attached first, so the exception leaves FireActionFailed before the
  // counting listener runs.
  signals.AttachOnActionFailed([](Action, const std::string&) { throw std::runtime_error("listener broke"); });
  signals.AttachOnActionFailed([&](Action, const std::string&) { ++after; });
  EXPECT_THROW(signals.FireActionFailed(Action::Install, "x"), std::runtime_error);
  EXPECT_EQ(after, 0);
}

TEST(Signals, OperationsLogTheirNames) {
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  Signals signals;
  signals.AttachOnHideWindow([] {});
  signals.FireHideWindow();
  signals.FireActionStarted(Action::Init);  // nobody listens: only the log line
  // Each operation writes a debug line tagged with its own name and an empty message.
  EXPECT_TRUE(log.Contains("[debug] [AttachOnHideWindow] \n"));
  EXPECT_TRUE(log.Contains("[debug] [FireHideWindow] \n"));
  EXPECT_TRUE(log.Contains("[debug] [FireActionStarted] \n"));
}

// Listeners come and go on the main thread while the worker raises progress.
TEST(Signals, AttachAndDisconnectWhileAnotherThreadRaises) {
  Signals signals;
  std::atomic<bool> done{false};
  std::atomic<long> calls{0};
  // The worker raises progress 5000 times while the main loop attaches a listener and drops it at
  // the end of each iteration; `done` is atomic so the loop sees the worker end.
  std::thread worker([&] {
    for (int i = 0; i < 5000; ++i) signals.OnProgressChanged(Action::Install, Progress{i / 5000.0});
    done = true;
  });
  while (!done) {
    boost::signals2::scoped_connection connection =
        signals.AttachOnProgressChanged([&](Action, const Progress&) { ++calls; });
  }
  worker.join();
  // After the join only this listener is attached, so one raise adds exactly 1 to `calls`; any
  // listener left over from the loop would add more.
  boost::signals2::scoped_connection last =
      signals.AttachOnProgressChanged([&](Action, const Progress&) { ++calls; });
  const long before = calls;
  signals.OnProgressChanged(Action::Install, Progress{1});
  EXPECT_EQ(calls, before + 1);
}

}  // namespace
}  // namespace InstallerKernel
