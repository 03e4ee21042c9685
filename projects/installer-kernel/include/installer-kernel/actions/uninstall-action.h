#pragma once
// Removes the installed application: closes it, then removes its links, task, registry
// entries, folders and the product's data. Writes no log from the start of its steps.
#include "installer-kernel/base-action.h"

namespace InstallerKernel {

class UninstallAction final : public BaseAction {
 public:
  explicit UninstallAction(const ActionContext& context);
  void Execute() override;
};

}  // namespace InstallerKernel
