#include "installer-kernel/actions/update-installer-action.h"

#include <stdexcept>
#include <string>

#include "common_helpers/text.h"
#include "installer-kernel/actions/action-temp-dir.h"
#include "installer-kernel/cmd.h"
#include "installer-kernel/update-info.h"
#include "logging/logging.h"
#include "process_helper/process.h"
#include "process_helper/single-instance-guard.h"
#include "winhost/command-line.h"

namespace InstallerKernel {

UpdateInstallerAction::UpdateInstallerAction(const ActionContext& context) : BaseAction(context) { LOG_DEBUG(""); }

void UpdateInstallerAction::Execute() {
  LOG_DEBUG("");
  const nlohmann::json custom_data = {{"ActionRetried", context_.retried}};
  context_.statistics.lock()->TrackExecuteAction(context_.action, Status::Started, custom_data);

  const auto update_info = context_.update_info_holder.lock()->GetUpdateInfo();
  const auto component = update_info->FindComponentInfo(ComponentType::Installer);
  if (!component) {
    LOG_ERROR("no installer component");
    throw std::runtime_error("no installer component");
  }
  // The new setup program runs from here and elevated: a folder of our own, made new.
  const std::filesystem::path temp_dir = CreateActionTempDir();
  const std::filesystem::path installer_path = temp_dir / "installer.exe";

  RegisterStep([this, url = component->url, installer_path] { DownloadFile(url, installer_path); }, false);
  RegisterStep([this] { HideInstallerWindow(); }, true);
  RegisterStep(
      [this, installer_path, offered_version = update_info->GetVersion()] {
        if (const auto guard = context_.single_instance_guard.lock()) guard->Release();
        LaunchInstaller(installer_path, offered_version);
      },
      true);
  ExecSteps();

  context_.statistics.lock()->TrackExecuteAction(context_.action, Status::Succeeded, custom_data);
}

void UpdateInstallerAction::LaunchInstaller(const std::filesystem::path& installer_file_path,
                                            const std::string& offered_version) {
  LOG_DEBUG("installer_file_path={}", installer_file_path.string());
  try {
    // Each option may be given once only; the new program must get this run's id, and the offer
    // it was started for, so that it does not hand over again for the same offer.
    // The values as one argument each, whatever blanks or quotes they hold.
    std::wstring command_line =
        RemoveOption(RemoveOption(context_.cmd.lock()->GetParams(), "install-id"), "self-update-offer");
    if (!command_line.empty()) command_line += L" ";
    command_line += winhost::QuoteArgument(L"--install-id=" + StringToWString(context_.install_id)) + L" " +
                    winhost::QuoteArgument(L"--self-update-offer=" + StringToWString(offered_version));
    LOG_DEBUG("full_cmd={}", WStringToString(command_line));
    ProcessHelper::Process::CreateOptions options;
    options.path = installer_file_path;
    options.arguments = command_line;
    options.wait_mode = 0;
    options.creation_flags = 0;
    options.show_command = -1;
    ProcessHelper::Process::Create(options);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to launch app. error={}", e.what());
    throw std::runtime_error("Failed to launch installer");
  }
}

}  // namespace InstallerKernel
