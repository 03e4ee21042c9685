#pragma once
// The next action that Init chose, shared between the worker and the main thread.
#include <mutex>
#include <optional>

#include "installer-kernel/action.h"

namespace InstallerKernel {

class ActionHolder {
 public:
  // Empty until Init has chosen.
  std::optional<Action> Get() const;
  // Replaces the stored value; there is no history.
  void Set(const std::optional<Action>& action);

 private:
  mutable std::mutex mutex_;
  std::optional<Action> action_;
};

}  // namespace InstallerKernel
