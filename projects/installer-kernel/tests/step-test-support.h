#pragma once
// Test support for the step operations: an action that runs what the test registers, on a fresh
// machine, with the progress positions and the step statistics it reports recorded.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "installer-kernel/base-action.h"
#include "installer-kernel/signals.h"
#include "installer-kernel/statistics-interface.h"
#include "winhost/testing/scoped-host-root.h"

namespace InstallerKernel::testing {

struct TrackedStep {
  Step step;
  Status status;
  nlohmann::json data;

  // The keys of the data; none for a null value.
  std::set<std::string> Keys() const {
    std::set<std::string> keys;
    if (data.is_object())
      for (const auto& item : data.items()) keys.insert(item.key());
    return keys;
  }
};

class StepRecordingStatistics final : public IStatistics {
 public:
  void TrackClickButton(const nlohmann::json&) override {}
  void TrackExecuteAction(Action, Status, const nlohmann::json&) override {}
  void TrackExecuteActionStep(Step step, Status status, const nlohmann::json& data) override {
    std::lock_guard lock(mutex_);
    steps_.push_back({step, status, data});
  }
  void SetLanguage(const std::string&) override {}
  std::shared_ptr<ModulesCommon::IPartnerParamsProvider> GetPartnerParamsProvider() override { return nullptr; }
  void SetPartnerParamsProvider(std::shared_ptr<ModulesCommon::IPartnerParamsProvider>) override {}

  std::vector<TrackedStep> Steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  std::vector<Status> Statuses() const {
    std::vector<Status> statuses;
    for (const auto& step : Steps()) statuses.push_back(step.status);
    return statuses;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TrackedStep> steps_;
};

// Runs the steps the test registers, as an action's Execute does.
class StepsAction final : public BaseAction {
 public:
  using BaseAction::BaseAction;
  void Execute() override { ExecSteps(); }
};

class StepTest : public ::testing::Test {
 protected:
  StepTest() {
    context_.action = Action::Install;
    context_.signals = signals_;
    context_.statistics = statistics_;
    signals_->OnProgressChanged.connect([this](Action, const Progress& progress) {
      std::lock_guard lock(positions_mutex_);
      positions_.push_back(progress.position);
    });
  }

  // Runs `step` as the one counted step of an action, on the calling thread.
  void RunAsOnlyStep(const std::function<void()>& step) {
    action_.RegisterStep(step, false);
    action_.Execute();
  }

  std::vector<double> Positions() const {
    std::lock_guard lock(positions_mutex_);
    return positions_;
  }

  winhost::testing::ScopedHostRoot root_;
  std::shared_ptr<Signals> signals_ = std::make_shared<Signals>();
  std::shared_ptr<StepRecordingStatistics> statistics_ = std::make_shared<StepRecordingStatistics>();
  ActionContext context_;
  StepsAction action_{context_};

 private:
  mutable std::mutex positions_mutex_;
  std::vector<double> positions_;
};

}  // namespace InstallerKernel::testing
