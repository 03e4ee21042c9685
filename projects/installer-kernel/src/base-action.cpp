/*
 * Runs a derived action's registered steps in order on the calling thread and reports progress to
 * the kernel's signals as a fraction from 0 to 1. Derived actions register steps and then call
 * ExecSteps. The step list is cleared after every run, also when a step throws, so each run starts
 * from fresh registrations. Steps registered with skip_progress run without moving the progress.
 */
#include "installer-kernel/base-action.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "brand/names.h"
#include "common_helpers/scope-guard.h"
#include "installer-kernel/signals.h"
#include "logging/logging.h"

namespace InstallerKernel {

BaseAction::BaseAction(const ActionContext& context) : context_(context) {
  LOG_DEBUG("");
  full_product_name_ = GetFullProductName();
}

BaseAction::~BaseAction() = default;

void BaseAction::Execute() {
  // Only derived actions' overrides are meant to run; the base version always logs and throws.
  LOG_ERROR("forbidden");
  throw std::runtime_error("Forbidden");
}

void BaseAction::RegisterStep(const std::function<void()>& step, bool skip_progress) {
  LOG_DEBUG("skip_progress={}", skip_progress);
  // Registering during a run would change the vector being walked, so the step is dropped with a
  // log instead of a throw.
  if (executing_.load()) {
    LOG_CRITICAL("step registration forbidden while execution in progress");
    return;
  }
  steps_.push_back({step, skip_progress});
}

void BaseAction::ExecSteps() {
  LOG_DEBUG("");
  if (executing_.load()) {
    LOG_CRITICAL("step execution already in progress");
    return;
  }
  ScopeGuard cleanup([this] {
    LOG_DEBUG("steps executed");
    steps_.clear();
    executing_.exchange(false);
  });
  executing_.exchange(true);

  counted_steps_total_ = 0;
  for (const auto& entry : steps_)
    if (!entry.skip_progress) ++counted_steps_total_;
  current_counted_step_ = 0;

  for (std::size_t step_index = 0; step_index < steps_.size(); ++step_index) {
    const RegisteredStep& entry = steps_[step_index];
    if (!entry.skip_progress) RaiseProgress(CalcProgress(0.0));
    const auto started = std::chrono::steady_clock::now();
    entry.step();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    LOG_DEBUG("step duration milliseconds={}. step_index={}",
              std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1'000'000, step_index);
    if (!entry.skip_progress) {
      RaiseProgress(CalcProgress(100.0));
      // Stops at the last counted step so the index never reaches the total: with 3 counted steps
      // it goes 0, 1, 2 and stays at 2, and CalcProgress(100) then still gives 1.0.
      if (current_counted_step_ + 1 != counted_steps_total_) ++current_counted_step_;
    }
  }
}

double BaseAction::CalcProgress(double current_step_progress) const {
  LOG_TRACE("current_step_progress={}", current_step_progress);
  // Only called for counted steps, so the total is at least 1 here. Example: 4 counted steps,
  // index 1, step at 50 gives per_step 25 and position 25 + 12.5 = 37.5, returned as 0.375.
  const double per_step = 100.0 / static_cast<double>(counted_steps_total_);
  const double position =
      static_cast<double>(current_counted_step_) * per_step + per_step * current_step_progress / 100.0;
  LOG_TRACE("progress_per_step={}. total_progress_position={}", per_step, position);
  return position / 100.0;
}

void BaseAction::RaiseProgress(double position) const {
  // The kernel destroys its signals only after the worker is joined; a run never finds them gone.
  if (const auto signals = context_.signals.lock()) signals->OnProgressChanged(context_.action, Progress{position});
}

void BaseAction::DisableInterruption() {
  LOG_DEBUG("");
  // A second guard made now would save "disabled" and, replacing the first, switch interruption back on.
  if (!interruption_guard_) interruption_guard_ = std::make_unique<boost::this_thread::disable_interruption>();
}

void BaseAction::EnableInterruption() {
  LOG_DEBUG("");
  // Destroying the guard restores the interruption state it saved; with no guard held this does
  // nothing.
  interruption_guard_.reset();
}

void BaseAction::HideInstallerWindow() {
  LOG_DEBUG("");
  if (const auto signals = context_.signals.lock()) signals->FireHideWindow();
}

}  // namespace InstallerKernel
