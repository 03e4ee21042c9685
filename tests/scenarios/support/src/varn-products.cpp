// The maker's older Varn products: the Varn edition of Gearwise and Sweepora, as their own setup
// programs left them.
#include "common_helpers/text.h"
#include "scenarios/machine-builders.h"
#include "seed-helpers.h"
#include "winhost/folders.h"
#include "winhost/task-scheduler.h"

namespace Scenarios {
namespace fs = std::filesystem;

namespace {

// Uninstall entries are keys below this root, named after the product with "_is1" appended, and
// written in the 32-bit view.
constexpr const wchar_t* kUninstallRoot = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// A running program sleeps for this long so that it stays alive while the scenario's runs act on
// it.
constexpr int kLongRunMs = 60'000;

// The task is registered for the BUILTIN\Users group with a log-on trigger, and its one action is
// the program with the other two fields left empty.
void SeedVarnTask(const std::wstring& name, const fs::path& program) {
  winhost::ScheduledTask task;
  task.name = name;
  task.user_id = L"BUILTIN\\Users";
  task.definition.triggers.push_back({winhost::TASK_TRIGGER_LOGON, L"", L"PT0S"});
  task.definition.actions.push_back({PathToWString(program), L"", L""});
  winhost::PutScheduledTask(task);
}

// With `running` the program is started as a live process that sleeps `kLongRunMs`; otherwise it
// is only put on disk.
void SeedProgram(const fs::path& path, bool running) {
  if (running) {
    StartTestProgram(path, {.sleep_ms = kLongRunMs});
  } else {
    winhost::testing::InstallTestProgram(path);
  }
}

}  // namespace

void SeedVarnGearwise(const VarnGearwise& varn) {
  using namespace winhost;
  const std::wstring name = L"Quen Mark Gearwise";
  const fs::path folder_name = WStringToPath(name);
  // The display name doubles as the folder name in Program Files (x86), ProgramData, AppData and
  // the Start menu.
  const fs::path program_folder = Seed::Folder(winhost::CSIDL_PROGRAM_FILESX86) / folder_name;
  SeedProgram(program_folder / "QuenmarkGearwise.exe", varn.running);
  SeedProgram(program_folder / "KVRSchedule.exe", varn.running);

  // The 32-bit view, where its own 32-bit setup program wrote it.
  const std::wstring uninstall = kUninstallRoot + name + L"_is1";
  Seed::SetString(HKEY_LOCAL_MACHINE, uninstall, KEY_WOW64_32KEY, L"DisplayName", name);
  Seed::SetString(HKEY_LOCAL_MACHINE, uninstall, KEY_WOW64_32KEY, L"InstallLocation", PathToWString(program_folder));
  Seed::SetString(HKEY_LOCAL_MACHINE, uninstall, KEY_WOW64_32KEY, L"DisplayVersion", L"5.3.0.44");
  // Per-user settings go to HKCU in the 64-bit view; `url_params` is converted from narrow text.
  Seed::SetString(HKEY_CURRENT_USER, L"Software\\" + name, KEY_WOW64_64KEY, L"URLParams2", StringToWString(varn.url_params));
  Seed::SetDword(HKEY_CURRENT_USER, L"Software\\" + name, KEY_WOW64_64KEY, L"LastScan", 1673740800);
  Seed::SetString(HKEY_CURRENT_USER, L"Software\\" + name + L"\\Pro", KEY_WOW64_64KEY, L"Edition", L"Pro");
  // The file-type and application keys are written with no view flag, unlike the uninstall entry
  // and the per-user settings.
  Seed::SetString(HKEY_LOCAL_MACHINE, L"Software\\Classes\\QuenmarkGearwise.KVR_encrypted", 0, L"", L"KVR file");
  Seed::SetString(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Applications\\QuenmarkGearwise.exe", 0, L"FriendlyAppName",
                  name);
  // Only when a scheme is given: a key whose empty "URL Protocol" value marks it as a URL protocol
  // handler.
  if (varn.uri_scheme) {
    Seed::SetString(HKEY_CURRENT_USER, L"Software\\Classes\\" + StringToWString(*varn.uri_scheme), KEY_WOW64_64KEY,
                    L"URL Protocol", L"");
  }

  Seed::File(Seed::Folder(winhost::CSIDL_COMMON_APPDATA) / folder_name / "settings.json", "{}");
  // The licence sits apart in a "<name> Pro" folder and gets no content argument, unlike the two
  // JSON files that get "{}".
  Seed::File(Seed::Folder(winhost::CSIDL_COMMON_APPDATA) / WStringToPath(name + L" Pro") / "license.dat");
  Seed::File(Seed::Folder(winhost::CSIDL_APPDATA) / folder_name / "user.json", "{}");
  // Both tasks run KVRSchedule.exe.
  SeedVarnTask(name + L" notifications", program_folder / "KVRSchedule.exe");
  SeedVarnTask(name + L" automatic scan and new device notifications", program_folder / "KVRSchedule.exe");

  const fs::path app = program_folder / "QuenmarkGearwise.exe";
  // Each link has the program folder as its third argument; the uninstall link targets
  // unins000.exe, which is not among the programs seeded above.
  Seed::Link(Seed::Folder(winhost::CSIDL_COMMON_PROGRAMS) / folder_name / WStringToPath(name + L".lnk"), app, program_folder);
  Seed::Link(Seed::Folder(winhost::CSIDL_COMMON_PROGRAMS) / folder_name / WStringToPath(L"Uninstall " + name + L".lnk"),
             program_folder / "unins000.exe", program_folder);
  const fs::path link = WStringToPath(name + L".lnk");
  // Desktop links are opt-in: the common desktop and the user's desktop each get a link of the
  // same name.
  if (varn.common_desktop_link) Seed::Link(Seed::Folder(winhost::CSIDL_COMMON_DESKTOPDIRECTORY) / link, app, program_folder);
  if (varn.user_desktop_link) Seed::Link(Seed::Folder(winhost::CSIDL_DESKTOP) / link, app, program_folder);
}

void SeedSweepora(const Sweepora& sweepora) {
  using namespace winhost;
  // `install_location` moves the programs and links; without it they go to "Sweepora" under
  // Program Files (x86).
  const fs::path program_folder = sweepora.install_location.value_or(Seed::Folder(winhost::CSIDL_PROGRAM_FILESX86) / "Sweepora");
  SeedProgram(program_folder / "Sweepora.exe", sweepora.running);
  SeedProgram(program_folder / "SWPNotifications.exe", sweepora.running);

  const std::wstring uninstall = std::wstring(kUninstallRoot) + L"Sweepora_is1";
  Seed::SetString(HKEY_LOCAL_MACHINE, uninstall, KEY_WOW64_32KEY, L"DisplayName", L"Sweepora");
  // `install_location_text` lets the recorded InstallLocation differ from where the files actually
  // went.
  Seed::SetString(HKEY_LOCAL_MACHINE, uninstall, KEY_WOW64_32KEY, L"InstallLocation",
                  sweepora.install_location_text ? StringToWString(*sweepora.install_location_text)
                                                 : PathToWString(program_folder));
  Seed::SetString(HKEY_CURRENT_USER, L"Software\\Sweepora", KEY_WOW64_64KEY, L"Language", L"en");
  // The three keys each get "Sweepora" as their default value.
  for (const wchar_t* key : {L"Software\\Classes\\.swx_encrypted", L"Software\\Classes\\Sweepora.swx_encrypted",
                             L"Software\\Classes\\Applications\\Sweepora.exe"}) {
    Seed::SetString(HKEY_LOCAL_MACHINE, key, 0, L"", L"Sweepora");
  }
  if (sweepora.uri_scheme) {
    Seed::SetString(HKEY_CURRENT_USER, L"Software\\Classes\\" + StringToWString(*sweepora.uri_scheme), KEY_WOW64_64KEY,
                    L"URL Protocol", L"");
  }

  Seed::File(Seed::Folder(winhost::CSIDL_COMMON_APPDATA) / "Sweepora" / "settings.json", "{}");
  Seed::File(Seed::Folder(winhost::CSIDL_APPDATA) / "Sweepora" / "user.json", "{}");
  SeedVarnTask(L"Sweepora automatic scan and notifications", program_folder / "SWPNotifications.exe");

  const fs::path app = program_folder / "Sweepora.exe";
  const fs::path start_menu = Seed::Folder(winhost::CSIDL_COMMON_PROGRAMS) / "Sweepora";
  Seed::Link(start_menu / "Sweepora.lnk", app, program_folder);
  Seed::Link(start_menu / "Uninstall Sweepora.lnk", program_folder / "unins000.exe", program_folder);
  // This link targets website.url in the program folder.
  Seed::Link(start_menu / "Sweepora on the Web.lnk", program_folder / "website.url", program_folder);
  // Unlike Gearwise's, Sweepora's desktop link is always made, and only on the user's desktop.
  Seed::Link(Seed::Folder(winhost::CSIDL_DESKTOP) / "Sweepora.lnk", app, program_folder);
}

}  // namespace Scenarios
