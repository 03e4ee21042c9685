#include "installer-kernel/actions/uninstall-action.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common_helpers/text.h"
#include "installer-kernel/actions/pending-removal.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "logging/logging.h"

namespace InstallerKernel {

UninstallAction::UninstallAction(const ActionContext& context) : BaseAction(context) { LOG_DEBUG(""); }

void UninstallAction::Execute() {
  LOG_DEBUG("");
  const nlohmann::json custom_data = {{"ActionRetried", context_.retried}};
  context_.statistics.lock()->TrackExecuteAction(context_.action, Status::Started, custom_data);

  const auto app_info = context_.app_info_holder.lock()->Get();
  if (!app_info) {
    LOG_ERROR("no application info");
    throw std::runtime_error("No application info");
  }
  const std::wstring install_dir = app_info->install_dir;

  RegisterStep([this] { CloseDesktop(); }, false);
  RegisterStep([this] { DisableInterruption(); }, true);
  // What an unfinished update left (the predecessor, old folders outside the install folder)
  // goes first; the product's own items then go as usual.
  RegisterPendingRemovalSteps(
      *this, OldVersionBounds(WStringToPath(install_dir), app_info->version, GetMsiBasedGWInfo()), nullptr, true);
  RegisterStep([this] { RemoveDesktopShortcut(); }, false);
  RegisterStep([this] { RemoveStartMenuDir(); }, false);
  RegisterStep([this] { RemoveAppStartupScheduledTask(); }, false);
  RegisterStep([this, install_dir] { DeleteInstallDirAppShortcut(install_dir); }, false);
  RegisterStep(
      [this] {
        RemoveRegistryEntries();
        RemoveNotificationsUriSchemeRegistryEntries();
      },
      false);
  RegisterStep([this] { DeleteApplicationInstalledRegistryKey(); }, false);
  RegisterStep([this, install_dir] { RemoveDir(install_dir); }, false);
  RegisterStep(
      [install_dir] {
        // The company folder goes only when no other product of the company is left in it.
        std::error_code ignored;
        std::filesystem::remove(WStringToPath(install_dir).parent_path(), ignored);
      },
      false);
  RegisterStep([this] { RemoveAppDataDir(); }, false);
  RegisterStep([this] { RemoveCommonAppDataDir(); }, false);

  // The log folder goes with the product's data: from here on this process writes no log.
  Logging::DropLoggers();
  ExecSteps();

  context_.statistics.lock()->TrackExecuteAction(context_.action, Status::Succeeded, custom_data);
}

}  // namespace InstallerKernel
