#pragma once
// Test support for step operations: an action that runs what the test registers, on a fresh
// machine, with the kernel's signals and recording statistics behind its context and the
// progress positions it raises recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "installer-kernel/base-action.h"
#include "installer-kernel/signals.h"
#include "kernel-test-support.h"
#include "winhost/testing/scoped-host-root.h"

namespace InstallerKernel::testing {

// Exposes the engine and the protected steps to the tests.
class StepAction final : public BaseAction {
 public:
  using BaseAction::BaseAction;
  using BaseAction::ExecSteps;
  using BaseAction::MakeInstallProcess;
  void Execute() override { ExecSteps(); }
};

class StepTest : public ::testing::Test {
 protected:
  StepTest() {
    context_.action = Action::Update;
    context_.signals = signals_;
    context_.statistics = statistics_;
    signals_->OnProgressChanged.connect([this](Action, const Progress& progress) {
      std::lock_guard lock(positions_mutex_);
      positions_.push_back(progress.position);
    });
  }

  std::filesystem::path Root() const { return root_.path(); }
  // This product's and the predecessor's common data folders on this machine.
  std::filesystem::path ProgramData() const { return root_.path() / "ProgramData" / "Quenmark" / "Gearwise"; }
  std::filesystem::path OldProgramData() const { return root_.path() / "ProgramData" / "Telmoor" / "Gearwise"; }

  // Runs `step` as the one counted step of the action, on the calling thread.
  void RunAsOnlyStep(const std::function<void()>& step) {
    action_.RegisterStep(step, false);
    action_.Execute();
  }

  // Fresh statistics for the next run.
  void ResetStatistics() {
    statistics_ = std::make_shared<RecordingStatistics>();
    context_.statistics = statistics_;
  }

  // Every progress position raised so far.
  std::vector<double> Positions() const {
    std::lock_guard lock(positions_mutex_);
    return positions_;
  }

  winhost::testing::ScopedHostRoot root_;
  std::shared_ptr<Signals> signals_ = std::make_shared<Signals>();
  std::shared_ptr<RecordingStatistics> statistics_ = std::make_shared<RecordingStatistics>();
  ActionContext context_;
  StepAction action_{context_};

 private:
  mutable std::mutex positions_mutex_;
  std::vector<double> positions_;
};

}  // namespace InstallerKernel::testing
