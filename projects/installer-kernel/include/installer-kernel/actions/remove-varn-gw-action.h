#pragma once
// Removes the older Varn edition of the product in a silent run given "--remove-varn-gw".
#include "installer-kernel/base-action.h"

namespace InstallerKernel {

class RemoveVarnGwAction final : public BaseAction {
 public:
  explicit RemoveVarnGwAction(const ActionContext& context);

  // The removal itself: no steps, no progress, no statistics of its own; its exception is the
  // action's failure.
  void Execute() override;
};

}  // namespace InstallerKernel
