/*
 * Keeps one optional action behind a mutex, so one thread can set it while another reads a copy.
 */
#include "installer-kernel/action-holder.h"

#include "logging/logging.h"

namespace InstallerKernel {

std::optional<Action> ActionHolder::Get() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  return action_;
}

void ActionHolder::Set(const std::optional<Action>& action) {
  LOG_DEBUG("action={}", action);
  std::lock_guard lock(mutex_);
  action_ = action;
}

}  // namespace InstallerKernel
