/*
 * RemoveVarnSwpAction's Execute logs, then hands the whole work to RemoveVarnSwp.
 */
#include "installer-kernel/actions/remove-varn-swp-action.h"

#include "logging/logging.h"

namespace InstallerKernel {

RemoveVarnSwpAction::RemoveVarnSwpAction(const ActionContext& context) : BaseAction(context) { LOG_DEBUG(""); }

void RemoveVarnSwpAction::Execute() {
  LOG_DEBUG("");
  RemoveVarnSwp();
}

}  // namespace InstallerKernel
