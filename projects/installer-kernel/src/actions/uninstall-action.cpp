#include "installer-kernel/actions/uninstall-action.h"

#include <filesystem>
#include <stdexcept>

#include "common_helpers/text.h"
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
  // Lets go of the loggers once the record is marked: the log folder goes with the product's data.
  if (app_info) {
    RegisterUninstallSteps(*this, holder, *app_info, DataFolderRemoval::kWhole, false);
  } else if (const auto install_dir = WStringToPath(LockContextPart(context_.options)->GetInstallDir());
             !holder->IsUndecided() && ProductLeftoversStand(*this, install_dir)) {
    // A removal that ended before its items (or an older setup program's) left them without a record.
    RegisterLeftoverRemovalSteps(*this, holder, install_dir);
  } else {
    LOG_ERROR("no application info");
    throw std::runtime_error("No application info");
  }
  ExecSteps();

  context_.statistics.lock()->TrackExecuteAction(context_.action, Status::Succeeded, custom_data);
}

}  // namespace InstallerKernel
