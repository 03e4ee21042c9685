#include "installer-kernel/kernel.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "brand/msi-based-gw.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "common_helpers/uuid.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/delete-after-reboot.h"
#include "installer-kernel/kernel-statistics.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "logging/logging.h"
#include "modules_common/filesystem-partner-params-provider.h"
#include "process_helper/process.h"
#include "process_helper/single-instance-guard.h"
#include "winhost/folders.h"
#include "winhost/handles.h"

namespace InstallerKernel {
namespace {

constexpr wchar_t kSingleInstanceMutexName[] = L"cf1a3e4f-177b-483e-ac24-7d4eedeb0b5e";

// True when every element of `folder` equals the element at the same position of `inner`.
bool IsLeadingPart(const std::filesystem::path& folder, const std::filesystem::path& inner) {
  auto at = inner.begin();
  for (const auto& element : folder) {
    if (at == inner.end() || element.native() != at->native()) return false;
    ++at;
  }
  return true;
}

}  // namespace

template <typename T>
void Kernel::NoteStartRead(const MachineRead<T>& read) {
  if (read.IsUnreadable() && !start_read_failure) start_read_failure = read.Failure();
}

Kernel::Kernel() {
  LOG_DEBUG("");
  CreateSingleInstanceGuard();
  CreateCmd();
  CreateSignals();
  CreateOptions();
  CreateAppInfoHolder();
  CreateUpdateInfoHolder();
  CreateStatistics();
  CreateNextActionHolder();
}

void Kernel::CreateSingleInstanceGuard() {
  LOG_DEBUG("");
  single_instance_guard = std::make_shared<ProcessHelper::SingleInstanceGuard>(kSingleInstanceMutexName);
}

void Kernel::CreateCmd() {
  LOG_DEBUG("");
  cmd = std::make_shared<Cmd>();
}

void Kernel::CreateSignals() {
  LOG_DEBUG("");
  signals = std::make_shared<Signals>();
}

void Kernel::CreateOptions() {
  LOG_DEBUG("");
  options = std::make_shared<Options>();
}

void Kernel::CreateAppInfoHolder() {
  LOG_DEBUG("");
  app_info_holder = std::make_shared<AppInfoHolder>();
  if (!start_read_failure) start_read_failure = app_info_holder->ReadFailure();
  if (const auto info = app_info_holder->Get()) {
    install_id = info->install_id;
    deploy_platform = info->deploy_platform;
  } else {
    LOG_DEBUG("no zip based gw installed");
    if (const auto cmd_install_id = cmd->GetInstallId()) {
      install_id = *cmd_install_id;
    } else {
      const auto predecessor = ReadMsiBasedGWInfo();
      NoteStartRead(predecessor);
      if (predecessor.IsPresent()) {
        const auto predecessor_id = ReadMsiBasedGwInstallationId();
        NoteStartRead(predecessor_id);
        if (predecessor_id.IsPresent()) install_id = predecessor_id.Value();
      }
    }
  }
  if (install_id.empty()) install_id = WStringToString(GenerateUuid());
  if (deploy_platform.empty()) GetDeployPlatform();
  LOG_DEBUG("install_id={}. deploy_platform={}", install_id, deploy_platform);
}

void Kernel::GetDeployPlatform() {
  LOG_DEBUG("");
  // An empty value counts as absent: a record with an empty platform is refused by the next run.
  const auto from_cmd = cmd->GetDeployPlatform();
  if (from_cmd && !from_cmd->empty()) {
    LOG_DEBUG("deploy platform from cmd={}", *from_cmd);
    deploy_platform = *from_cmd;
  } else {
    deploy_platform = "prod";
  }
}

void Kernel::CreateUpdateInfoHolder() {
  LOG_DEBUG("");
  update_info_holder = std::make_shared<UpdateInfoHolder>();
}

void Kernel::CreateStatistics() {
  LOG_DEBUG("");
  // Without a record of ours the older edition's partner parameters are the ones that count. Both
  // are looked up every time: the older edition's lookup reports what it found to the log.
  const bool recorded = app_info_holder->Get().has_value();
  const auto predecessor = ReadMsiBasedGWInfo();
  NoteStartRead(predecessor);
  const bool msi_based_installed = predecessor.IsPresent();
  // Refused, the product's own store counts, as without the older edition.
  std::optional<ModulesCommon::ParamsFileText> older;
  if (!recorded && msi_based_installed) {
    const auto read = ReadMsiBasedGwPartnerParams();
    NoteStartRead(read);
    if (read.IsPresent()) older = read.Value();
  }
  auto provider = std::make_shared<ModulesCommon::FilesystemPartnerParamsProvider>(older);
  auto params = provider->GetParams();
  const auto mkey2 = params.find("mkey2");
  // An id settled without the record or the predecessor is no ground to write anything on.
  if (start_read_failure) {
    LOG_WARN("install id not saved: the installed state can't be read");
  } else if (mkey2 == params.end() || mkey2->second != install_id) {
    LOG_DEBUG("updating mkey2 partner param to install_id={}", install_id);
    params["mkey2"] = install_id;
    provider->SetParams(params);
  }
  statistics = MakeKernelStatistics(deploy_platform, install_id, provider, cmd);
}

void Kernel::CreateNextActionHolder() {
  LOG_DEBUG("");
  next_action_holder = std::make_shared<ActionHolder>();
}

std::shared_ptr<ICmd> Kernel::GetCmd() {
  LOG_DEBUG("");
  return cmd;
}

std::shared_ptr<ISignals> Kernel::GetSignals() {
  LOG_DEBUG("");
  return signals;
}

std::shared_ptr<IOptions> Kernel::GetOptions() {
  LOG_DEBUG("");
  return options;
}

std::shared_ptr<IStatistics> Kernel::GetStatistics() {
  LOG_DEBUG("");
  return statistics;
}

std::shared_ptr<ProcessHelper::SingleInstanceGuard> Kernel::GetSingleInstanceGuard() {
  LOG_DEBUG("");
  return single_instance_guard;
}

bool Kernel::IsAppLaunchedFromInstallDir() {
  LOG_DEBUG("");
  // An uninstall killed after it began still has its entry, which starts the version folder's copy.
  auto info = app_info_holder->Get();
  if (!info) info = app_info_holder->GetUninstallStarted();
  if (!info) return false;
  std::error_code error;
  const auto install_dir = std::filesystem::canonical(WStringToPath(info->install_dir), error);
  if (error) return false;  // gone: nothing can run from it
  const auto exe_dir = ProcessHelper::Process::GetCurrentExecutablePath().remove_filename();
  const bool launched_from_install_dir = IsLeadingPart(install_dir, exe_dir);
  LOG_DEBUG("app_launched_from_install_dir={}", launched_from_install_dir);
  return launched_from_install_dir;
}

void Kernel::RelaunchAppFromTempDir() {
  LOG_DEBUG("");
  try {
    const auto current_path = ProcessHelper::Process::GetCurrentExecutablePath();
    LOG_DEBUG("current_process_file_path={}", current_path.string());
    // A fresh folder of our own: the copy runs elevated, so nobody else may have put it there.
    const auto temp_dir = GetUniqueTempPath();
    if (!CreatePrivateFolder(temp_dir)) throw std::runtime_error("failed to create temp dir");
    const auto installer_path = temp_dir / current_path.filename();
    LOG_DEBUG("installer_file_path={}", installer_path.string());
    // The file first, so that the folder is empty when its turn comes.
    DeleteAfterReboot(installer_path);
    DeleteAfterReboot(temp_dir);
    std::filesystem::copy_file(current_path, installer_path);

    ProcessHelper::Process::CreateOptions create_options;
    create_options.path = installer_path;
    create_options.arguments = cmd->GetParams();
    single_instance_guard->Release();  // the copy must not take itself for a second instance
    ProcessHelper::Process::Create(create_options);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to copy installer to temp dir. error={}", e.what());
    throw std::runtime_error("Failed to copy installer to temp dir");
  }
}

}  // namespace InstallerKernel
