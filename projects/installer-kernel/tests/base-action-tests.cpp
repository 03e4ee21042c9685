/*
 * Exercises the step engine of BaseAction through PlannedAction, which exposes ExecSteps and runs
 * it from Execute. RegisterStep queues a callable with a flag that, when true, keeps the step out
 * of progress. ExecSteps runs the queue in order, raising OnProgressChanged on the context's
 * signals before and after each counted step, and empties the queue whether the run finishes or
 * throws. The fixture records every position raised and checks that it belongs to the Install
 * action. The tests cover progress arithmetic, failing steps, reentry, the forbidden base Execute
 * and thread interruption.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/barrier.hpp>
#include <boost/thread/thread.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer-kernel/base-action.h"
#include "installer-kernel/signals.h"
#include "logging/testing/log-capture.h"

namespace InstallerKernel {
namespace {

using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An action whose plan the test hands in as (step, skip_progress) pairs.
class PlannedAction final : public BaseAction {
 public:
  using BaseAction::BaseAction;
  using BaseAction::ExecSteps;
  // Needed because the base Execute throws "Forbidden", as a later test checks.
  void Execute() override { ExecSteps(); }
};

class StepEngine : public ::testing::Test {
 protected:
  StepEngine() {
    context_.action = Action::Install;
    context_.signals = signals_;
    // Runs synchronously on each raise, so positions_ holds the positions in raise order; the
    // connection lasts as long as signals_.
    signals_->OnProgressChanged.connect([this](Action action, const Progress& progress) {
      EXPECT_EQ(action, Action::Install);
      positions_.push_back(progress.position);
    });
  }

  std::shared_ptr<Signals> signals_ = std::make_shared<Signals>();
  ActionContext context_;
  // Built before the constructor body fills context_, so the tests rely on the action seeing
  // fields set after it was built.
  PlannedAction action_{context_};
  std::vector<double> positions_;
  std::vector<std::string> ran_;
};

// Only b and d count, since their flag is false: b raises 0 and 0.5, d raises 0.5 and 1.0, while a
// and c raise nothing.
TEST_F(StepEngine, RaisesProgressAroundEveryCountedStepOnly) {
  action_.RegisterStep([this] { ran_.push_back("a"); }, true);
  action_.RegisterStep([this] { ran_.push_back("b"); }, false);
  action_.RegisterStep([this] { ran_.push_back("c"); }, true);
  action_.RegisterStep([this] { ran_.push_back("d"); }, false);
  action_.Execute();
  EXPECT_THAT(ran_, ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(positions_, ElementsAre(DoubleEq(0.0), DoubleEq(0.5), DoubleEq(0.5), DoubleEq(1.0)));
}

TEST_F(StepEngine, CalcProgressFollowsTheCountedIndexUnclamped) {
  struct Row {
    int counted;
    double last;
  };
  // With eleven counted steps, adding the share 1/11 eleven times in double lands one unit in the
  // last place above 1.0, hence the expected last value.
  for (const Row row : {Row{1, 1.0}, Row{2, 1.0}, Row{11, 1.0000000000000002}}) {
    positions_.clear();
    std::vector<double> midway;
    for (int i = 0; i < row.counted; ++i)
      action_.RegisterStep([&] { midway.push_back(action_.CalcProgress(50.0)); }, false);
    action_.Execute();
    // Two raises per counted step, at its start and its end.
    ASSERT_EQ(positions_.size(), 2u * row.counted);
    EXPECT_EQ(positions_.back(), row.last) << row.counted;  // exact: the sum is not rounded
    for (int i = 0; i < row.counted; ++i) {
      EXPECT_NEAR(positions_[2 * i], double(i) / row.counted, 1e-12);
      EXPECT_NEAR(midway[i], (i + 0.5) / row.counted, 1e-12);
    }
  }
}

TEST_F(StepEngine, RunWithoutCountedStepsRaisesNothing) {
  Logging::testing::LogCapture log;
  action_.RegisterStep([this] { ran_.push_back("only"); }, true);
  action_.Execute();
  action_.Execute();  // the list was cleared: nothing runs twice
  EXPECT_THAT(ran_, ElementsAre("only"));
  // With no counted step nothing is raised at all, not even 0 and 1 around the run, yet the finish
  // line is logged on both runs.
  EXPECT_THAT(positions_, IsEmpty());
  EXPECT_EQ(log.Count("steps executed"), 2);
}

TEST_F(StepEngine, DurationLogCountsEveryStepIndex) {
  Logging::testing::LogCapture log;
  for (bool skip : {true, false, true, false}) action_.RegisterStep([] {}, skip);
  action_.Execute();
  // Indexes run from 0 to 3 over all four steps, counted or not.
  EXPECT_TRUE(log.Contains("step_index=3"));
  EXPECT_FALSE(log.Contains("step_index=4"));
}

TEST_F(StepEngine, ThrowingStepEndsTheRunAndLeavesTheEngineIdle) {
  action_.RegisterStep([this] { ran_.push_back("first"); }, false);
  action_.RegisterStep([] { throw std::runtime_error("boom"); }, false);
  action_.RegisterStep([this] { ran_.push_back("never"); }, false);
  EXPECT_THROW(
      try { action_.Execute(); } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");
        throw;
      },
      std::runtime_error);
  // The throw leaves the third step unrun.
  EXPECT_THAT(ran_, ElementsAre("first"));
  EXPECT_THAT(positions_, ElementsAre(DoubleEq(0.0), DoubleEq(1.0 / 3), DoubleEq(1.0 / 3)));  // none after the throw

  positions_.clear();
  // The remaining step was dropped and the running state reset, so the new run sees only the new
  // step.
  action_.RegisterStep([this] { ran_.push_back("again"); }, false);
  action_.Execute();
  EXPECT_THAT(ran_, ElementsAre("first", "again"));
  EXPECT_THAT(positions_, ElementsAre(0.0, 1.0));
}

TEST_F(StepEngine, EmptyCallableFailsLikeAnyStep) {
  // Invoking an empty std::function throws std::bad_function_call, which ends the run like any
  // throwing step.
  action_.RegisterStep(std::function<void()>{}, false);
  EXPECT_THROW(action_.Execute(), std::bad_function_call);
  action_.RegisterStep([this] { ran_.push_back("later"); }, true);
  action_.Execute();
  EXPECT_THAT(ran_, ElementsAre("later"));
}

TEST_F(StepEngine, StepsCannotRegisterOrRunStepsWhileRunning) {
  Logging::testing::LogCapture log;
  action_.RegisterStep(
      [this] {
        // Both inner calls are refused with a critical log instead of a throw, since "outer" still
        // runs afterwards, and the refused step never runs.
        action_.RegisterStep([this] { ran_.push_back("registered inside"); }, false);
        action_.ExecSteps();
        ran_.push_back("outer");
      },
      false);
  action_.Execute();
  EXPECT_THAT(ran_, ElementsAre("outer"));
  EXPECT_TRUE(log.Has("critical: step registration forbidden while execution in progress"));
  EXPECT_TRUE(log.Has("critical: step execution already in progress"));
  // Only the outer step's own start and end raises.
  EXPECT_THAT(positions_, ElementsAre(0.0, 1.0));
}

TEST_F(StepEngine, BaseExecuteIsForbidden) {
  Logging::testing::LogCapture log;
  BaseAction base(context_);
  EXPECT_THROW(
      try { base.Execute(); } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Forbidden");
        throw;
      },
      std::runtime_error);
  EXPECT_TRUE(log.Has("error: forbidden"));
}

TEST_F(StepEngine, HideInstallerWindowRaisesTheSignal) {
  int hidden = 0;
  signals_->OnHideWindow.connect([&] { ++hidden; });
  action_.RegisterStep([this] { action_.HideInstallerWindow(); }, true);
  action_.Execute();
  EXPECT_EQ(hidden, 1);
}

// A step that waits at an interruption point until the thread is asked to stop.
void WaitForStopRequest(boost::barrier& started) {
  // The barrier lets the main thread interrupt only after this step has begun.
  started.wait();
  // Polls for up to 400 × 5 ms = 2 s; boost's sleep_for is itself an interruption point, so an
  // enabled interrupt can already throw here.
  for (int i = 0; i < 400 && !boost::this_thread::interruption_requested(); ++i)
    boost::this_thread::sleep_for(boost::chrono::milliseconds(5));
  // Throws thread_interrupted if a request is pending and interruption is enabled.
  boost::this_thread::interruption_point();
}

TEST_F(StepEngine, InterruptionStopsTheStepsUntilDisabled) {
  for (const bool disable : {false, true}) {
    std::vector<std::string> ran;
    bool interrupted = false;
    boost::barrier started(2);
    boost::thread worker([&] {
      PlannedAction action(context_);
      // This step, kept out of progress, turns interruption off for the rest of the run, so the
      // waiting step returns and "after" runs.
      if (disable) action.RegisterStep([&] { action.DisableInterruption(); }, true);
      action.RegisterStep([&] { WaitForStopRequest(started); }, false);
      action.RegisterStep([&] { ran.push_back("after"); }, false);
      try {
        action.Execute();
      } catch (const boost::thread_interrupted&) {
        interrupted = true;
      }
      // The request stays visible to code that asks for it.
      if (disable) {
        EXPECT_TRUE(boost::this_thread::interruption_requested());
      }
    });
    started.wait();
    worker.interrupt();
    worker.join();
    // Without the disabling step the interrupt escapes Execute and "after" is skipped.
    EXPECT_EQ(interrupted, !disable);
    EXPECT_EQ(ran.size(), disable ? 1u : 0u);
  }
}

}  // namespace
}  // namespace InstallerKernel
