/*
 * Tests how the Kernel runs an action. Start runs the action on a worker thread, its signals
 * report started, progress, interrupted, finished or failed, and Join waits for the run to end.
 * Scoped makers swap in ScriptedAction and record the ActionContext each action was built with,
 * while Listen turns every signal into a text event; both share mutex_ with the worker. Gates
 * order the test and the worker, so Interrupt, a second Start or destruction happens while the
 * action is known to be running.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer-kernel/actions-factory.h"
#include "installer-kernel/kernel.h"
#include "kernel-test-support.h"
#include "logging/testing/log-capture.h"

namespace InstallerKernel {
namespace {

using ::testing::ElementsAre;
using nlohmann::json;

// An action whose Execute is the given callable.
class ScriptedAction final : public IAction {
 public:
  explicit ScriptedAction(std::function<void()> execute) : execute_(std::move(execute)) {}
  void Execute() override { execute_(); }

 private:
  std::function<void()> execute_;
};

// A one-shot gate between the test and the worker.
class Gate {
 public:
  // set_value may be called only once on a promise, so each gate opens a single time.
  void Open() { promise_.set_value(); }
  void Wait() { future_.wait(); }

 private:
  std::promise<void> promise_;
  // Initialised from promise_, which must therefore be declared before it.
  std::shared_future<void> future_ = promise_.get_future().share();
};

// Stands in for a download: stops only when the worker is asked to.
void WaitLikeADownload(Gate& entered) {
  entered.Open();
  // sleep_for is a boost interruption point, so this loop ends only by thread interruption.
  for (;;) boost::this_thread::sleep_for(boost::chrono::milliseconds(5));
}

class KernelExecution : public testing::KernelTest {
 protected:
  KernelExecution() { kernel_ = std::make_unique<Kernel>(); }

  // Every action signal as text, in the order the listeners saw them.
  void Listen() {
    auto signals = kernel_->GetSignals();
    // Listeners run on the worker thread, so Record takes mutex_ before appending.
    connections_.push_back(signals->AttachOnActionStarted([this](Action a) { Record(fmt::format("started {}", a)); }));
    connections_.push_back(signals->AttachOnProgressChanged(
        [this](Action a, const Progress& p) { Record(fmt::format("progress {} {}", a, p.position)); }));
    connections_.push_back(
        signals->AttachOnActionInterrupted([this](Action a) { Record(fmt::format("interrupted {}", a)); }));
    connections_.push_back(signals->AttachOnActionFinished([this](Action a) { Record(fmt::format("finished {}", a)); }));
    connections_.push_back(signals->AttachOnActionFailed(
        [this](Action a, const std::string& e) { Record(fmt::format("failed {} {}", a, e)); }));
  }

  // `action` runs `execute`; the contexts it was made with are kept.
  void Script(Action action, std::function<void(const ActionContext&)> execute) {
    // Makers are kept until the fixture ends. The factory calls the maker on the worker, so the
    // context copy is pushed under mutex_.
    makers_.push_back(std::make_unique<ActionsFactory::testing::ScopedMaker>(
        action, [this, execute](const ActionContext& context) {
          {
            std::lock_guard lock(mutex_);
            contexts_.push_back(context);
          }
          return std::make_shared<ScriptedAction>([execute, &context] { execute(context); });
        }));
  }

  void Run(Action action) {
    kernel_->Start(action);
    kernel_->Join();
  }

  void Record(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<ActionContext> Contexts() {
    std::lock_guard lock(mutex_);
    return contexts_;
  }

  Logging::testing::LogCapture log_;
  std::vector<std::unique_ptr<ActionsFactory::testing::ScopedMaker>> makers_;
  std::vector<boost::signals2::scoped_connection> connections_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<ActionContext> contexts_;
  std::unique_ptr<Kernel> kernel_;  // goes first: its worker uses everything above
};

TEST_F(KernelExecution, RunsAnActionFromStartedThroughProgressToFinished) {
  Listen();
  Script(Action::Install, [](const ActionContext& context) {
    // The action reports progress through the context's signals, which shows up as the middle
    // event.
    context.signals.lock()->OnProgressChanged(context.action, Progress{0.5});
  });
  Run(Action::Install);

  EXPECT_THAT(Events(), ElementsAre("started Install", "progress Install 0.5", "finished Install"));
  // A run that ends normally is reported by the action itself.
  EXPECT_TRUE(statistics_->Actions().empty());
  const auto contexts = Contexts();
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(contexts[0].install_id, statistics_->install_id);
  EXPECT_EQ(contexts[0].deploy_platform, "prod");
  EXPECT_EQ(contexts[0].action, Action::Install);
  // The first run of an action is never marked as retried.
  EXPECT_FALSE(contexts[0].retried);
  EXPECT_EQ(contexts[0].statistics.lock(), statistics_);
  EXPECT_EQ(contexts[0].single_instance_guard.lock(), kernel_->GetSingleInstanceGuard());
  EXPECT_EQ(contexts[0].cmd.lock(), kernel_->GetCmd());
  EXPECT_NE(contexts[0].action_holder.lock(), nullptr);
  EXPECT_NE(contexts[0].app_info_holder.lock(), nullptr);
  EXPECT_NE(contexts[0].update_info_holder.lock(), nullptr);
}

TEST_F(KernelExecution, FailedRunCarriesTheErrorTextAndRepeatsCountAsRetried) {
  Listen();
  Script(Action::Install, [](const ActionContext&) { throw std::runtime_error("Failed to download file"); });
  Script(Action::Init, [](const ActionContext&) {});
  // Init runs in between, yet the second Install still counts as a retry, because Install has run
  // before.
  Run(Action::Init);
  Run(Action::Install);
  Run(Action::Install);

  EXPECT_THAT(Events(), ElementsAre("started Init", "finished Init", "started Install",
                                    "failed Install Failed to download file", "started Install",
                                    "failed Install Failed to download file"));
  const auto tracked = statistics_->Actions();
  // Only the two failed runs are tracked; Init's normal end is not.
  ASSERT_EQ(tracked.size(), 2u);
  EXPECT_EQ(tracked[0].action, Action::Install);
  EXPECT_EQ(tracked[0].status, Status::Failed);
  EXPECT_EQ(tracked[0].custom_data, (json{{"Error", "Failed to download file"}, {"ActionRetried", false}}));
  EXPECT_EQ(tracked[1].custom_data, (json{{"Error", "Failed to download file"}, {"ActionRetried", true}}));
  const auto contexts = Contexts();
  ASSERT_EQ(contexts.size(), 3u);
  EXPECT_FALSE(contexts[1].retried);
  EXPECT_TRUE(contexts[2].retried);
  EXPECT_TRUE(log_.Has("error: action failed. action=Install. error=Failed to download file"));
}

TEST_F(KernelExecution, ActionsThatNothingRunsFailAsUnknown) {
  Listen();
  // 42 has no name, so ActionName gives an empty string, which shows up as "started " in the
  // events.
  for (const auto action : {Action::UnsupportedOS, Action::LatestVersion, static_cast<Action>(42)}) {
    Run(action);
    const std::string name(ActionName(action));
    EXPECT_TRUE(log_.Has("debug: action=" + name)) << name;
    EXPECT_TRUE(log_.Has("error: unknown action=" + name)) << name;
  }
  EXPECT_THAT(Events(), ElementsAre("started UnsupportedOS", "failed UnsupportedOS unknown action",
                                    "started LatestVersion", "failed LatestVersion unknown action", "started ",
                                    "failed  unknown action"));
  // An unknown action is tracked as a failure with the fixed error text.
  EXPECT_EQ(statistics_->Actions().at(0).custom_data, (json{{"Error", "unknown action"}, {"ActionRetried", false}}));
}

TEST_F(KernelExecution, InterruptStopsADownloadLikeStep) {
  Listen();
  Gate entered;
  Script(Action::Install, [&](const ActionContext&) { WaitLikeADownload(entered); });
  kernel_->Start(Action::Install);
  entered.Wait();
  // The worker is blocked in an interruption point, so this request ends the action at once.
  kernel_->Interrupt();
  kernel_->Join();

  EXPECT_THAT(Events(), ElementsAre("started Install", "interrupted Install"));
  const auto tracked = statistics_->Actions();
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_EQ(tracked[0].status, Status::Interrupted);
  // An interrupted run records only ActionRetried, with no Error entry.
  EXPECT_EQ(tracked[0].custom_data, (json{{"ActionRetried", false}}));
}

TEST_F(KernelExecution, DestroyingTheKernelInterruptsTheRunAndWaitsForItsEnd) {
  Listen();
  Gate entered;
  Script(Action::Update, [&](const ActionContext&) { WaitLikeADownload(entered); });
  kernel_->Start(Action::Update);
  entered.Wait();
  // Destroying the kernel interrupts the worker and joins it, so every event has been recorded
  // before the checks.
  kernel_.reset();

  EXPECT_THAT(Events(), ElementsAre("started Update", "interrupted Update"));
  EXPECT_EQ(statistics_->Actions().at(0).status, Status::Interrupted);
}

TEST_F(KernelExecution, ActionPastItsNoInterruptionStepRunsToTheEnd) {
  Listen();
  Gate entered;
  Gate go_on;
  std::atomic<int> steps_done = 0;
  Script(Action::Install, [&](const ActionContext&) {
    // Interruption is disabled for the whole action, so the sleeps below ignore the pending
    // request.
    boost::this_thread::disable_interruption no_interruption;
    entered.Open();
    go_on.Wait();
    for (int step = 0; step < 3; ++step) {
      boost::this_thread::sleep_for(boost::chrono::milliseconds(5));
      ++steps_done;
    }
  });
  kernel_->Start(Action::Install);
  entered.Wait();
  // The interrupt is requested before go_on opens, so it is already pending throughout the steps.
  kernel_->Interrupt();
  go_on.Open();
  kernel_->Join();

  EXPECT_EQ(steps_done, 3);
  EXPECT_THAT(Events(), ElementsAre("started Install", "finished Install"));
}

TEST_F(KernelExecution, SecondStartWhileOneRunsIsRefused) {
  Listen();
  Gate entered;
  Gate go_on;
  Script(Action::Init, [&](const ActionContext&) {
    entered.Open();
    go_on.Wait();
  });
  Script(Action::Install, [](const ActionContext&) {});
  kernel_->Start(Action::Init);
  entered.Wait();
  // The second Start comes while Init is blocked on go_on, so it is refused and logged under the
  // running action's name.
  kernel_->Start(Action::Install);
  go_on.Open();
  kernel_->Join();

  EXPECT_TRUE(log_.Has("error: action is already in progress. action=Init"));
  EXPECT_THAT(Events(), ElementsAre("started Init", "finished Init"));
  EXPECT_EQ(Contexts().size(), 1u);
  // Nothing was queued, and the next Start is accepted.
  Run(Action::Install);
  EXPECT_EQ(Contexts().size(), 2u);
}

TEST_F(KernelExecution, ThrowingListenersNeverEndTheProcessOrBlockTheNextRun) {
  Script(Action::Install, [](const ActionContext&) {});
  Script(Action::Uninstall, [](const ActionContext&) { throw std::runtime_error("Failed to remove"); });
  auto signals = kernel_->GetSignals();
  Listen();
  bool throw_on_start = true;
  auto started = signals->AttachOnActionStarted([&](Action) {
    // std::exchange makes only the first started signal throw.
    if (std::exchange(throw_on_start, false)) throw std::runtime_error("started listener");
  });
  // A started listener that throws fails the run before the action is made.
  Run(Action::Install);
  // The failed run never reached the maker, so no context was recorded.
  EXPECT_EQ(Contexts().size(), 0u);
  Run(Action::Install);
  EXPECT_EQ(Contexts().size(), 1u);

  // A finished listener that throws turns the successful run into a failed one.
  auto finished = signals->AttachOnActionFinished([](Action) { throw std::runtime_error("finished listener"); });
  Run(Action::Install);
  finished.disconnect();

  // A failed listener that throws is logged; the process goes on and the next run is accepted.
  auto failed = signals->AttachOnActionFailed([](Action, const std::string&) { throw std::runtime_error("failed listener"); });
  Run(Action::Uninstall);
  Run(Action::Install);

  EXPECT_THAT(Events(), ElementsAre("started Install", "failed Install started listener",  //
                                    "started Install", "finished Install",                 //
                                    "started Install", "finished Install", "failed Install finished listener",
                                    "started Uninstall", "failed Uninstall Failed to remove",  //
                                    "started Install", "finished Install"));
  // The failed listener's exception is only logged; the Uninstall run still ends and the next
  // Install starts.
  EXPECT_TRUE(log_.Has("error: failed to notify action end. error=failed listener"));
  const auto tracked = statistics_->Actions();
  // Three failures are tracked: the started-listener run, the finished-listener run, and
  // Uninstall.
  ASSERT_EQ(tracked.size(), 3u);
  // The third Install run counts as retried, because Install has run before.
  EXPECT_EQ(tracked[1].custom_data, (json{{"Error", "finished listener"}, {"ActionRetried", true}}));
}

TEST_F(KernelExecution, NextActionIsWhatInitChose) {
  // Init chooses the next action by setting it in the action holder it receives in its context.
  Script(Action::Init, [](const ActionContext& context) { context.action_holder.lock()->Set(Action::Uninstall); });
  // Nothing has run yet, so there is no next action.
  EXPECT_EQ(kernel_->GetNextAction(), std::nullopt);
  Run(Action::Init);
  EXPECT_EQ(kernel_->GetNextAction(), Action::Uninstall);
}

}  // namespace
}  // namespace InstallerKernel
