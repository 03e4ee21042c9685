// Removal of the maker's older Varn products (its Gearwise edition and Sweepora) without their
// own uninstallers: processes, registry keys, folders, tasks, Start-menu entries and desktop
// links, each sub-step on its own so that one failure does not stop the others.
#include <fmt/xchar.h>

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "impersonation_helper/registry-key-location.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/migration-helper.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "process_helper/process.h"
#include "steps/single-entry-removal.h"
#include "task-scheduler/task-scheduler.h"
#include "winhost/errors.h"
#include "winhost/files.h"
#include "winhost/folders.h"
#include "winhost/registry.h"

namespace InstallerKernel {
namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kSweeporaName = L"Sweepora";
constexpr const wchar_t* kSweeporaUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sweepora_is1";
// The URI schemes through which the older products' notifications opened them.
constexpr const wchar_t* kVarnGwUriScheme = L"quenmarkgearwise";
constexpr const wchar_t* kVarnSwpUriScheme = L"sweepora";
// The older products' processes may hold their files a while after being terminated.
constexpr auto kReleaseFilesPause = boost::chrono::seconds(3);

struct RegistryKeyRow {
  winhost::HKEY root;
  std::wstring sub_key;
};

fs::path SpecialFolder(int csidl) { return WStringToPath(GetSpecialFolderPath(csidl)); }

std::vector<std::int32_t> FindProcesses(const std::wstring& name) {
  return ProcessHelper::Process::GetProcesIDsByName(name);
}

// True when the process was terminated; a failure is logged.
bool KillProcess(std::int32_t process_id) {
  if (ProcessHelper::Process::Terminate(static_cast<std::uint32_t>(process_id), 1)) return true;
  LOG_ERROR("failed to kill process. process_id={}", process_id);
  return false;
}

// The keys as a log names them: "[HKCU\\Software\\..., HKLM\\Software\\...]".
std::string KeysText(const std::vector<RegistryKeyRow>& rows) {
  std::string text;
  for (const auto& row : rows) {
    text += std::string(text.empty() ? "" : ", ") + (row.root == winhost::HKEY_CURRENT_USER ? "HKCU\\" : "HKLM\\") +
            Utf16ToUtf8(row.sub_key);
  }
  return "[" + text + "]";
}

// Varn Gearwise's keys, the uninstall entry in both views among them.
std::vector<RegistryKeyRow> VarnGwKeyRows() {
  const std::wstring name = kVarnGwFullName;
  return {
      {winhost::HKEY_CURRENT_USER, fmt::format(L"Software\\Classes\\{}", kVarnGwUriScheme)},
      {winhost::HKEY_CURRENT_USER, L"Software\\" + name},
      {winhost::HKEY_CURRENT_USER, L"Software\\" + name + L"\\Pro"},
      {winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\QuenmarkGearwise.KVR_encrypted"},
      {winhost::HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name + L"_is1"},
      {winhost::HKEY_LOCAL_MACHINE,
       L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name + L"_is1"},
      {winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\Applications\\QuenmarkGearwise.exe"},
  };
}

// No view flag: the 32-bit process's default view, where the older 32-bit setup programs wrote.
// True when none of them is left.
bool DeleteRegistryKeys(const std::vector<RegistryKeyRow>& rows) {
  bool gone = true;
  for (const auto& row : rows) {
    const auto result = winhost::SHDeleteKeyW(row.root, row.sub_key.c_str());
    if (result == winhost::ERROR_FILE_NOT_FOUND) {
      LOG_DEBUG("sub_key not found. sub_key={}", Utf16ToUtf8(row.sub_key));
    } else if (result != winhost::ERROR_SUCCESS) {
      LOG_ERROR("failed to delete registry key. sub_key={}. error={}", Utf16ToUtf8(row.sub_key), result);
      gone = false;
    }
  }
  return gone;
}

// True when none of them stands but what is refused for good (logged by the removal); each one
// left is named.
bool DeleteDirectories(BaseAction& action, const std::vector<fs::path>& folders) {
  bool done = true;
  for (const auto& folder : folders) {
    LOG_DEBUG("delete dir={}", PathToUtf8(folder));
    if (action.RemoveDirJudged(folder) == BaseAction::DirRemoval::kLeft) {
      LOG_WARN("varn folder not all removed. path={}", PathToUtf8(folder));
      done = false;
    }
  }
  return done;
}

// The Task Scheduler calls run on a thread of their own, joined before returning.
void DeleteScheduledTasks(const std::vector<std::wstring>& names) {
  boost::thread worker([&names] {
    for (const auto& name : names) {
      try {
        TaskSchedulerWrapper::DeleteTask(name);
      } catch (const std::exception& error) {
        LOG_ERROR("failed to delete scheduled task, left. name={}. error={}", Utf16ToUtf8(name), error.what());
      }
    }
  });
  worker.join();
}

std::wstring Lowered(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

// A registry value of another program decides what is deleted: only a real folder (no file, no
// link), named by its whole path and named as Sweepora's own, counts (a folder of the person's
// that merely holds it stays). Empty when it is not one.
fs::path SweeporaFolder(const fs::path& location) {
  fs::path folder = location.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  if (!folder.is_absolute() || Lowered(PathToWString(folder.filename())) != Lowered(kSweeporaName)) return {};
  std::error_code error;
  if (fs::symlink_status(folder, error).type() != fs::file_type::directory) return {};
  return folder;
}

}  // namespace

bool BaseAction::RemoveVarnGw() {
  LOG_DEBUG("");
  KillVarnGwProcesses();
  // The folders first: while one stays, so do the keys through which a later run finds the
  // edition and removes it.
  bool gone = DeleteVarnGwDirectories();
  if (gone) {
    gone = DeleteVarnGwRegistryKeys();
  } else {
    LOG_WARN("varn gw keys kept while its folders stay. keys={}", KeysText(VarnGwKeyRows()));
  }
  DeleteVarnGwScheduledTasks();
  DeleteVarnGwStartMenuDir();
  DeleteVarnGwDesktopShortcut();
  return gone;
}

void BaseAction::RemoveVarnSwp() {
  LOG_DEBUG("");
  KillVarnSwpProcesses();
  // The folders first: their install location is read from the Uninstall key the registry step
  // deletes, and a run cut short in between still finds it. A location that could not be read,
  // or a folder left, keeps the key with the folders it may name.
  const bool folders_gone = DeleteVarnSwpDirectories();
  DeleteVarnSwpRegistryKeys(!folders_gone);
  DeleteVarnSwpScheduledTasks();
  DeleteVarnSwpStartMenuShortcuts();
  DeleteVarnSwpDesktopShortcut();
}

void BaseAction::KillVarnGwProcesses() {
  try {
    auto process_ids = FindProcesses(L"QuenmarkGearwise.exe");
    const auto scheduler_ids = FindProcesses(L"KVRSchedule.exe");
    process_ids.insert(process_ids.end(), scheduler_ids.begin(), scheduler_ids.end());
    bool killed = false;
    for (const auto process_id : process_ids) killed = KillProcess(process_id) || killed;
    if (killed) boost::this_thread::sleep_for(kReleaseFilesPause);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to kill processes. error={}", error.what());
  }
}

void BaseAction::KillVarnSwpProcesses() {
  try {
    auto process_ids = FindProcesses(L"Sweepora.exe");
    LOG_DEBUG("sweepora_processes_count={}", process_ids.size());
    const auto notification_ids = FindProcesses(L"SWPNotifications.exe");
    LOG_DEBUG("sweepora_notifications_processes_count={}", notification_ids.size());
    process_ids.insert(process_ids.end(), notification_ids.begin(), notification_ids.end());
    for (const auto process_id : process_ids) {
      LOG_DEBUG("terminate process. id={}", process_id);
      KillProcess(process_id);
    }
    if (!process_ids.empty()) boost::this_thread::sleep_for(kReleaseFilesPause);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to kill processes. error={}", error.what());
  }
}

bool BaseAction::DeleteVarnGwRegistryKeys() { return DeleteRegistryKeys(VarnGwKeyRows()); }

void BaseAction::DeleteVarnSwpRegistryKeys(bool keep_uninstall_key) {
  std::vector<RegistryKeyRow> rows = {
      {winhost::HKEY_CURRENT_USER, fmt::format(L"Software\\Classes\\{}", kVarnSwpUriScheme)},
      {winhost::HKEY_CURRENT_USER, L"Software\\Sweepora"},
      {winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\.swx_encrypted"},
      {winhost::HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sweepora_is1"},
      {winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\Applications\\Sweepora.exe"},
      {winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\Sweepora.swx_encrypted"},
      {winhost::HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sweepora_is1"},
  };
  if (keep_uninstall_key) {
    const auto uninstall_key = [](const RegistryKeyRow& row) { return row.sub_key.ends_with(L"\\Uninstall\\Sweepora_is1"); };
    std::vector<RegistryKeyRow> kept;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(kept), uninstall_key);
    std::erase_if(rows, uninstall_key);
    LOG_INFO("sweepora uninstall key kept. keys={}", KeysText(kept));
  }
  DeleteRegistryKeys(rows);
}

bool BaseAction::DeleteVarnGwDirectories() {
  try {
    const fs::path name = WStringToPath(kVarnGwFullName);
    return DeleteDirectories(*this, {
                                 SpecialFolder(winhost::CSIDL_PROGRAM_FILESX86) / name,
                                 SpecialFolder(winhost::CSIDL_COMMON_APPDATA) / name,
                                 SpecialFolder(winhost::CSIDL_COMMON_APPDATA) / WStringToPath(fmt::format(L"{} Pro", kVarnGwFullName)),
                                 SpecialFolder(winhost::CSIDL_APPDATA) / name,
                             });
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete directories. error={}", error.what());
    return false;
  }
}

bool BaseAction::DeleteVarnSwpDirectories() {
  try {
    const fs::path name = WStringToPath(kSweeporaName);
    const fs::path default_location = SpecialFolder(winhost::CSIDL_PROGRAM_FILESX86) / name;
    const fs::path data_folder = SpecialFolder(winhost::CSIDL_COMMON_APPDATA) / name;
    const fs::path user_folder = SpecialFolder(winhost::CSIDL_APPDATA) / name;
    const auto given = GetVarnSwpInstallationDir();
    if (given.IsUnreadable()) {
      // Neither the default folder nor the named one can be told to be Sweepora's: all stay, each
      // named, for a later run to remove.
      LOG_ERROR("sweepora install location unknown, its folders kept. {}", given.Failure().Describe());
      for (const auto& folder : {default_location, data_folder, user_folder}) {
        LOG_WARN("varn folder kept. path={}", PathToUtf8(folder));
      }
      return false;
    }
    fs::path install_location = default_location;
    if (given.IsPresent() && !given.Value().empty()) {
      install_location = SweeporaFolder(given.Value());
      if (install_location.empty()) {
        LOG_WARN("install location refused. install_location={}", PathToUtf8(given.Value()));
        install_location = default_location;
      }
    }
    return DeleteDirectories(*this, {install_location, data_folder, user_folder});
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete directories. error={}", error.what());
    return false;
  }
}

MachineRead<fs::path> BaseAction::GetVarnSwpInstallationDir() {
  LOG_DEBUG("registry_key={}", Utf16ToUtf8(kSweeporaUninstallKey));
  const auto key =
      RegistryKeyLocation{winhost::HKEY_LOCAL_MACHINE, kSweeporaUninstallKey, winhost::KEY_READ | winhost::KEY_WOW64_32KEY}
          .Read();
  if (!key.IsPresent()) return MachineRead<fs::path>::NothingAs(key);
  try {
    const std::wstring install_location = key.Value().GetStringValue(L"InstallLocation");
    LOG_DEBUG("found install location. install_location={}", Utf16ToUtf8(install_location));
    return MachineRead<fs::path>::Present(WStringToPath(install_location));
  } catch (const winreg::RegException& error) {
    // A value that is not there throws on; one that could not be read is no answer at all.
    if (MeansAbsent(error.code().value())) throw;
    return MachineRead<fs::path>::Failed(error.code().value(), "Sweepora's InstallLocation");
  }
}

void BaseAction::DeleteVarnGwScheduledTasks() const {
  DeleteScheduledTasks({fmt::format(L"{} notifications", kVarnGwFullName),
                        fmt::format(L"{} automatic scan and new device notifications", kVarnGwFullName)});
}

void BaseAction::DeleteVarnSwpScheduledTasks() const {
  DeleteScheduledTasks({fmt::format(L"{} automatic scan and notifications", kSweeporaName)});
}

void BaseAction::DeleteVarnGwStartMenuDir() {
  try {
    // What another program holds open stays, as it would on Windows.
    RemoveDir(SpecialFolder(winhost::CSIDL_COMMON_PROGRAMS) / WStringToPath(kVarnGwFullName), LeftInUse::kKept);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete start menu shortcuts. error={}", error.what());
  }
}

void BaseAction::DeleteVarnSwpStartMenuShortcuts() {
  try {
    const fs::path folder = SpecialFolder(winhost::CSIDL_COMMON_PROGRAMS) / WStringToPath(kSweeporaName);
    // Each one entry: a folder under a shortcut's name goes only when empty, a link as the link.
    for (const char* shortcut : {"Uninstall Sweepora.lnk", "Sweepora on the Web.lnk"}) RemoveSingleEntry(folder / shortcut);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete start menu shortcuts. error={}", error.what());
  }
}

void BaseAction::DeleteVarnGwDesktopShortcut() {
  try {
    const fs::path shortcut = WStringToPath(fmt::format(L"{}.lnk", kVarnGwFullName));
    // The common desktop first; once one copy is gone the other is not looked at.
    for (const int desktop : {winhost::CSIDL_COMMON_DESKTOPDIRECTORY, winhost::CSIDL_DESKTOP}) {
      const fs::path path = SpecialFolder(desktop) / shortcut;
      LOG_DEBUG("desktop_shortcut_path={}", PathToUtf8(path));
      std::error_code error;
      if (!fs::exists(path, error)) {
        LOG_DEBUG("desktop shortcut doesn't exist");
        continue;
      }
      LOG_DEBUG("desktop shortcut exists");
      if (winhost::DeleteFileW(PathToWString(path))) {
        LOG_DEBUG("desktop shortcut deleted successfully.");
        return;
      }
      LOG_ERROR("failed to delete desktop shortcut. path={}. error={}", PathToUtf8(path),
                winhost::FormatMessage(winhost::GetLastError()));
    }
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete desktop shortcut. error={}", error.what());
  }
}

void BaseAction::DeleteVarnSwpDesktopShortcut() {
  try {
    const fs::path path = SpecialFolder(winhost::CSIDL_DESKTOP) / "Sweepora.lnk";
    std::error_code error;
    if (fs::exists(path, error) && !winhost::DeleteFileW(PathToWString(path))) {
      LOG_ERROR("failed to delete desktop shortcut. path={}. error={}", PathToUtf8(path), winhost::GetLastError());
    }
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete desktop shortcut. error={}", error.what());
  }
}

}  // namespace InstallerKernel
