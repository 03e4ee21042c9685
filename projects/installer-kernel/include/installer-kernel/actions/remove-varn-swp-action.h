#pragma once
// Removes the older Varn product Sweepora in a silent run given "--remove-varn-swp".
#include "installer-kernel/base-action.h"

namespace InstallerKernel {

class RemoveVarnSwpAction final : public BaseAction {
 public:
  explicit RemoveVarnSwpAction(const ActionContext& context);

  // The removal itself: no steps, no progress, no statistics of its own; its exception is the
  // action's failure.
  void Execute() override;
};

}  // namespace InstallerKernel
