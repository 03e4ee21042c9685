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

  const auto component =
      context_.update_info_holder.lock()->GetUpdateInfo()->FindComponentInfo(ComponentType::Installer);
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
      [this, installer_path] {
        if (const auto guard = context_.single_instance_guard.lock()) guard->Release();
        LaunchInstaller(installer_path);
      },
      true);
  ExecSteps();

  context_.statistics.lock()->TrackExecuteAction(context_.action, Status::Succeeded, custom_data);
}

void UpdateInstallerAction::LaunchInstaller(const std::filesystem::path& installer_file_path) {
  LOG_DEBUG("installer_file_path={}", installer_file_path.string());
  try {
    // The option may be given once only, and the new program must get this run's id.
    // The id as one argument, whatever blanks or quotes it holds.
    std::wstring command_line = RemoveOption(context_.cmd.lock()->GetParams(), "install-id");
    if (!command_line.empty()) command_line += L" ";
    command_line += winhost::QuoteArgument(L"--install-id=" + StringToWString(context_.install_id));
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
