// The current product as its setup program leaves it after a first install.
#include <chrono>

#include <nlohmann/json.hpp>

#include "brand/folders.h"
#include "brand/names.h"
#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/machine-builders.h"
#include "scenarios/run-setup.h"
#include "seed-helpers.h"
#include "winhost/environment.h"
#include "winhost/folders.h"
#include "winhost/task-scheduler.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace fs = std::filesystem;

namespace {

// The same uninstall key that ItemPrograms reads back from the registry dump.
constexpr const wchar_t* kUninstallKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{71D45518-260C-46A3-814F-FC5156E385DF}";

// Uses ProgramW6432 when it is set and the special program-files folder otherwise, then appends
// the company and product names.
fs::path DefaultInstallDir() {
  auto program_files = winhost::GetEnvironmentVariableW(L"ProgramW6432");
  fs::path base = program_files ? WStringToPath(*program_files) : Seed::Folder(winhost::CSIDL_PROGRAM_FILES);
  return base / WStringToPath(GetCompanyName()) / WStringToPath(GetProductName());
}

// Seeds three sets of values: the uninstall entry in HKLM, a per-user "installed" flag in HKCU and
// the URI scheme in HKCR, all in the 64-bit view. DisplayIcon and the open command name the
// desktop application in version_dir.
void SeedRegistry(const fs::path& version_dir, const std::string& version) {
  using namespace winhost;
  const fs::path app = version_dir / WStringToPath(GetDesktopAppExeName());
  Seed::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, L"DisplayIcon", PathToWString(app));
  Seed::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, L"DisplayName", GetFullProductName());
  Seed::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, L"DisplayVersion", StringToWString(version));
  Seed::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, L"InstallLocation", PathToWString(version_dir));
  Seed::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, L"Publisher", GetCompanyName());
  // Points at installer.exe in version_dir, which exists only when SeedInstalledProduct copied it
  // (setup_copy).
  Seed::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, L"UninstallString",
                  L"\"" + PathToWString(version_dir / "installer.exe") + L"\" --uninstall");
  Seed::SetDword(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, L"EstimatedSize", 1);
  Seed::SetDword(HKEY_CURRENT_USER, L"Software\\" + GetCompanyName() + L"\\" + GetProductName(), KEY_WOW64_64KEY,
                 L"installed", 1);
  const std::wstring scheme = L"quenmark-gearwise";
  Seed::SetString(HKEY_CLASSES_ROOT, scheme, KEY_WOW64_64KEY, L"", L"URI:" + scheme);
  // An empty "URL Protocol" value is what marks the key as a URI scheme handler.
  Seed::SetString(HKEY_CLASSES_ROOT, scheme, KEY_WOW64_64KEY, L"URL Protocol", L"");
  // The URI arrives as %1. ItemPrograms takes the quoted program path from this value.
  Seed::SetString(HKEY_CLASSES_ROOT, scheme + L"\\shell\\open\\command", KEY_WOW64_64KEY, L"",
                  L"\"" + PathToWString(app) + L"\" --notifications-url-protocol=\"%1\"");
}

// Registers a task for the BUILTIN\Users group that runs the desktop application minimized at
// log-on. It runs at the highest level with no time limit (PT0S), is not stopped by battery or
// idle conditions, and ignores new instances while one runs.
void SeedTask(const fs::path& version_dir) {
  using namespace winhost;
  ScheduledTask task;
  task.name = GetFullProductName();
  task.user_id = L"BUILTIN\\Users";
  task.logon_type = TASK_LOGON_GROUP;
  auto& definition = task.definition;
  definition.start_when_available = true;
  definition.multiple_instances = TASK_INSTANCES_IGNORE_NEW;
  definition.execution_time_limit = L"PT0S";
  definition.disallow_start_if_on_batteries = false;
  definition.stop_if_going_on_batteries = false;
  definition.run_only_if_idle = false;
  definition.stop_on_idle_end = false;
  definition.run_level = TASK_RUNLEVEL_HIGHEST;
  definition.triggers.push_back({TASK_TRIGGER_LOGON, L"", L"PT0S"});
  definition.actions.push_back(
      {PathToWString(version_dir / WStringToPath(GetDesktopAppExeName())), L"--initial-window-state=minimized", L""});
  PutScheduledTask(task);
}

// The desktop link is written only when desktop is true. The company's start-menu folder gets the
// app link and the uninstall link, and install_dir gets Gearwise.lnk; every link starts in
// version_dir.
void SeedLinks(const fs::path& install_dir, const fs::path& version_dir, bool desktop) {
  const fs::path app = version_dir / WStringToPath(GetDesktopAppExeName());
  const fs::path link_name = WStringToPath(GetFullProductName() + L".lnk");
  if (desktop) Seed::Link(Seed::Folder(winhost::CSIDL_DESKTOP) / link_name, app, version_dir);
  const fs::path start_menu = Seed::Folder(winhost::CSIDL_COMMON_PROGRAMS) / WStringToPath(GetCompanyName());
  Seed::Link(start_menu / link_name, app, version_dir);
  Seed::Link(start_menu / WStringToPath(L"Uninstall " + GetFullProductName() + L".lnk"), version_dir / "installer.exe",
             version_dir, L"--uninstall");
  Seed::Link(install_dir / "Gearwise.lnk", app, version_dir);
}

}  // namespace

Installation SeedInstalledProduct(const InstalledProduct& product) {
  Installation installation;
  // value_or evaluates DefaultInstallDir eagerly, even when an install folder is given.
  installation.install_dir = product.install_dir.value_or(DefaultInstallDir());
  // For example, version "1.2.3" goes under install_dir/1.2.3.
  installation.version_dir = installation.install_dir / product.version;
  winhost::testing::InstallTestProgram(installation.version_dir / WStringToPath(GetDesktopAppExeName()));
  Seed::File(installation.version_dir / "resources" / "app.dat");
  if (product.setup_copy) {
    // overwrite_existing lets a repeated seed of the same version replace the copy.
    fs::copy_file(SetupExecutable(), installation.version_dir / "installer.exe",
                  fs::copy_options::overwrite_existing);
  }

  InstallerKernel::AppInfo info;
  info.revision = 1;
  info.install_id = product.install_id;
  info.deploy_platform = "prod";
  info.version = product.version;
  info.install_dir = PathToWString(installation.install_dir);
  info.create_desktop_shortcut = product.create_desktop_shortcut;
  info.launch_app = product.launch_app;
  info.install_date = product.install_date;
  // The update date starts equal to the install date, as after a first install.
  info.update_date = product.install_date;
  InstallerKernel::AppInfoHolder().Set(info);

  SeedRegistry(installation.version_dir, product.version);
  // The registry entries are always written; the task and the links follow the product's flags.
  if (product.task) SeedTask(installation.version_dir);
  if (product.links) SeedLinks(installation.install_dir, installation.version_dir, product.create_desktop_shortcut);
  return installation;
}

// Creates a version folder holding a stub program and writes the "old-versions" settings note. The
// note lists only that folder, no empty folders, and both MSI flags as false. Returns the folder.
fs::path SeedLeftVersionFolder(const Installation& installation, const std::string& version) {
  const fs::path left = installation.install_dir / version;
  winhost::testing::WriteTextFile(left / "Gearwise.exe", "left by the killed update");
  const nlohmann::json note = {{"old-versions",
                                {{"folders", {left.string()}},
                                 {"empty_folders", nlohmann::json::array()},
                                 {"remove_msi_based_gw", false},
                                 {"keep_msi_based_data", false}}}};
  winhost::testing::WriteTextFile(GetProgramDataDir() / "settings" / "old-versions", note.dump());
  return left;
}

}  // namespace Scenarios
