/*
 * RemoveVarnGwAction's Execute logs, then hands the whole work to RemoveVarnGw.
 */
#include "installer-kernel/actions/remove-varn-gw-action.h"

#include "logging/logging.h"

namespace InstallerKernel {

RemoveVarnGwAction::RemoveVarnGwAction(const ActionContext& context) : BaseAction(context) { LOG_DEBUG(""); }

void RemoveVarnGwAction::Execute() {
  LOG_DEBUG("");
  RemoveVarnGw();
}

}  // namespace InstallerKernel
