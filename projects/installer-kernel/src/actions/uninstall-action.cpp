#include "installer-kernel/actions/uninstall-action.h"

#include <stdexcept>

#include "installer-kernel/actions/uninstall-steps.h"
#include "installer-kernel/app-info-holder.h"
#include "logging/logging.h"

namespace InstallerKernel {

UninstallAction::UninstallAction(const ActionContext& context) : BaseAction(context) { LOG_DEBUG(""); }

void UninstallAction::Execute() {
  LOG_DEBUG("");
  const nlohmann::json custom_data = {{"ActionRetried", context_.retried}};
  context_.statistics.lock()->TrackExecuteAction(context_.action, Status::Started, custom_data);

  // An uninstall killed after it began is finished as it stands.
  const auto holder = context_.app_info_holder.lock();
  auto app_info = holder->Get();
  if (!app_info) app_info = holder->GetUninstallStarted();
  if (!app_info) {
    LOG_ERROR("no application info");
    throw std::runtime_error("No application info");
  }
  // Lets go of the loggers once the record is marked: the log folder goes with the product's data.
  RegisterUninstallSteps(*this, holder, *app_info, DataFolderRemoval::kWhole, false);
  ExecSteps();

  context_.statistics.lock()->TrackExecuteAction(context_.action, Status::Succeeded, custom_data);
}

}  // namespace InstallerKernel
