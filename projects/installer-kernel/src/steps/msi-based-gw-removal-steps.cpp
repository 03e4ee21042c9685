// Removal of the MSI-based predecessor: everything it runs, its registry traces, its Windows
// Installer package and its data folders. Each part logs its own failure and the next one runs.
#include <boost/thread/thread.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "brand/msi-based-gw.h"
#include "common_helpers/machine-read.h"
#include "common_helpers/text.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/msi-based-gw-data-record.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "installer-kernel/service-controller.h"
#include "logging/logging.h"
#include "msi_helper/product.h"
#include "process_helper/process.h"
#include "winhost/errors.h"
#include "winhost/registry.h"
#include "winhost/services.h"
#include "winreg/reg-key.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kTerminatedExitCode = 1;
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Closes a service control manager handle when it goes.
struct ScHandle {
  explicit ScHandle(winhost::SC_HANDLE handle) : handle(handle) {}
  ~ScHandle() {
    if (handle) winhost::CloseServiceHandle(handle);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  winhost::SC_HANDLE handle;
};

// The predecessor's data folder and, when nothing else is left in it, the parent company folder.
// One that holds a backup folder the person chose (here or in the predecessor) stays whole, and
// counts as done; true when nothing else of it stands.
bool DeleteDataFolder(BaseAction& action, const fs::path& folder) {
  std::error_code error;
  const bool exists = fs::exists(folder, error);
  bool gone = !error;
  if (error) LOG_ERROR("msi based gw folder can't be checked. path={}. error={}", folder.string(), error.message());
  if (exists) {
    const auto backup = ChosenBackupDirIn(folder);
    gone = backup == ChosenBackupDir::kHeld ||
           (backup == ChosenBackupDir::kNone && action.RemoveDirJudged(folder) != BaseAction::DirRemoval::kLeft);
    if (!gone) LOG_WARN("msi based gw folder not all removed. path={}", folder.string());
  }
  const fs::path company_folder = folder.parent_path();
  if (fs::exists(company_folder, error)) fs::remove(company_folder, error);
  return gone;
}

// Whether a registry failure means that what was to be removed is not there.
bool IsAbsence(const std::exception& error) {
  const auto* registry = dynamic_cast<const winreg::RegException*>(&error);
  return registry && MeansAbsent(registry->code().value());
}

}  // namespace

bool BaseAction::UninstallMsiBasedGW(bool keep_data_folders) {
  LOG_DEBUG("");
  // A look-up that failed says nothing of the package: the removal throws and stays pending, so
  // that no later step takes the predecessor for gone and deletes its folder under it.
  const auto found = MsiHelper::LookUpRelatedProduct();
  if (found.IsUnreadable()) LOG_ERROR("msi based GW can't be looked up, its removal kept. {}", found.Failure().Describe());
  const auto& product = found.Decided();
  if (!product) {
    LOG_DEBUG("no msi based gw installed");
    return true;
  }
  const std::wstring install_location = (*product)->GetInfo(L"InstallLocation");
  LOG_DEBUG("install_location={}", WStringToString(install_location));

  EndMsiBasedGW();
  bool gone = DeleteAppService();
  gone = RemoveAutoRunDesktop() && gone;
  gone = DeleteMsiBasedAppInstalledRegistryKey() && gone;

  try {
    const std::map<std::wstring, std::wstring> properties = {{L"REBOOT", L"ReallySuppress"}};
    std::vector<boost::signals2::scoped_connection> connections;
    // Destroyed before the connections: the installer's own user interface comes back first.
    auto process = MakeInstallProcess(&connections);
    process->RemoveProduct(*product, properties);
  } catch (const std::exception& error) {
    // A removal the installer cancelled is an interruption, not a std::exception: it ends the
    // action here, and nothing below runs.
    LOG_ERROR("failed to uninstall msi based GW. error={}", error.what());
    gone = false;
    // Its program folder stays with its data: the person's files may lie there.
    if (const auto folder = UsableInstallLocation(install_location);
        folder && !keep_data_folders && ChosenBackupDirIn(*folder) == ChosenBackupDir::kNone) {
      RemoveDir(*folder);
    }
  }

  if (keep_data_folders) {
    LOG_WARN("migration failed, keeping msi based gw data");
    return gone;
  }
  gone = DeleteMsiBasedAppProgramData() && gone;
  return DeleteMsiBasedAppUserData() && gone;
}

bool BaseAction::RemoveMsiBasedGwLeftovers(bool keep_data_folders) {
  LOG_DEBUG("");
  // A service an earlier run could not delete outlives its package.
  bool gone = DeleteAppService();
  gone = RemoveAutoRunDesktop() && gone;
  gone = DeleteMsiBasedAppInstalledRegistryKey() && gone;
  if (keep_data_folders) return gone;
  gone = DeleteMsiBasedAppProgramData() && gone;
  return DeleteMsiBasedAppUserData() && gone;
}

void BaseAction::EndMsiBasedGW() {
  LOG_DEBUG("");
  TerminateNotifier();
  TerminateDesktop();
  TerminateKolvikProxyProcess();
  StopAppService();
}

void BaseAction::TerminateNotifier() {
  LOG_DEBUG("");
  try {
    const auto ids = ProcessHelper::Process::GetProcesIDsByName(kMsiBasedGwNotifierExeName);
    for (const auto id : ids) ProcessHelper::Process::Terminate(static_cast<std::uint32_t>(id), kTerminatedExitCode);
    // Give the system a moment to release what the processes held, once for all of them.
    if (!ids.empty()) boost::this_thread::sleep_for(boost::chrono::seconds(1));
  } catch (const std::exception& error) {
    LOG_ERROR("failed to get processes. error={}", error.what());
  }
}

void BaseAction::TerminateKolvikProxyProcess() {
  LOG_DEBUG("");
  try {
    const auto ids = ProcessHelper::Process::GetProcesIDsByName(kMsiBasedGwProxyExeName);
    if (ids.empty()) {
      LOG_DEBUG("no kolvik proxy process launched");
      return;
    }
    for (const auto id : ids) {
      if (ProcessHelper::Process::Terminate(static_cast<std::uint32_t>(id), kTerminatedExitCode)) {
        LOG_DEBUG("kolvik proxy process terminated. pid={}", id);
      } else {
        LOG_ERROR("failed to terminate kolvik proxy process. pid={}", id);
      }
    }
  } catch (const std::exception& error) {
    LOG_ERROR("failed to terminate kolvik proxy process. error={}", error.what());
  }
}

void BaseAction::StopAppService() {
  LOG_DEBUG("");
  ServiceController::Stop();
}

// True when the service is gone or goes once stopped; one that could not be judged stays on the plan.
bool BaseAction::DeleteAppService() {
  LOG_DEBUG("");
  const ScHandle manager(winhost::OpenSCManagerW(nullptr, nullptr, winhost::SC_MANAGER_ALL_ACCESS));
  if (!manager.handle) {
    LOG_ERROR("failed to open SCM, service kept. service={}. error={}", WStringToString(kMsiBasedGwServiceName),
              winhost::GetLastError());
    return false;
  }
  const ScHandle service(winhost::OpenServiceW(manager.handle, kMsiBasedGwServiceName, winhost::DELETE));
  if (!service.handle) {
    const auto error = winhost::GetLastError();
    if (error == winhost::ERROR_SERVICE_DOES_NOT_EXIST) return true;
    LOG_ERROR("failed to open service, kept. service={}. error={}", WStringToString(kMsiBasedGwServiceName), error);
    return false;
  }
  if (!winhost::DeleteService(service.handle)) {
    const auto error = winhost::GetLastError();
    if (error == winhost::ERROR_SERVICE_MARKED_FOR_DELETE) return true;
    LOG_ERROR("failed to delete service, kept. service={}. error={}", WStringToString(kMsiBasedGwServiceName), error);
    return false;
  }
  LOG_DEBUG("service deleted successfully");
  return true;
}

bool BaseAction::RemoveAutoRunDesktop() {
  LOG_DEBUG("");
  bool gone = true;
  for (const wchar_t* name : {L"Gearwise", L"Quen Mark Gearwise"}) {
    try {
      winreg::RegKey run;
      run.Open(winhost::HKEY_LOCAL_MACHINE, kRunKey,
               winhost::KEY_QUERY_VALUE | winhost::KEY_SET_VALUE | winhost::KEY_WOW64_64KEY);
      if (run.ContainsValue(name)) run.DeleteValue(name);
    } catch (const std::exception& error) {
      if (IsAbsence(error)) continue;
      LOG_ERROR("failed to remove auto run desktop, value left. key=HKLM\\{}. name={}. error={}", WStringToString(kRunKey),
                WStringToString(name), error.what());
      gone = false;
    }
  }
  return gone;
}

bool BaseAction::DeleteMsiBasedAppInstalledRegistryKey() {
  LOG_DEBUG("");
  const std::wstring key = L"Software\\" + StringToWString(kMsiBasedGwCompanyName) + L"\\" + GetProductName();
  try {
    winreg::RegKey(winhost::HKEY_CURRENT_USER).DeleteTree(key);
  } catch (const std::exception& error) {
    if (IsAbsence(error)) return true;
    LOG_ERROR("failed to delete msi based app installed registry key. key=HKCU\\{}. error={}", WStringToString(key),
              error.what());
    return false;
  }
  return true;
}

bool BaseAction::DeleteMsiBasedAppProgramData() {
  LOG_DEBUG("");
  try {
    const fs::path folder = GetMsiBasedGwProgramDataDir();
    LOG_DEBUG("old_program_data_dir={}", folder.string());
    return DeleteDataFolder(*this, folder);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete msi based gw program data. error={}", error.what());
    return false;
  }
}

bool BaseAction::DeleteMsiBasedAppUserData() {
  LOG_DEBUG("");
  try {
    const fs::path folder = GetMsiBasedGwUserDataDir();
    LOG_DEBUG("old_user_settings_dir={}", folder.string());
    return DeleteDataFolder(*this, folder);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete msi based gw user data. error={}", error.what());
    return false;
  }
}

}  // namespace InstallerKernel
