/*
 * Tests how BaseAction removes two older products. SeedVarnGearwise and SeedSweepora lay down what
 * their setups left on a ScopedHostRoot: running copies of the host tool, registry keys, data
 * folders, scheduled tasks and shortcuts. The removal steps then run. The full test compares the
 * host as "show" prints it before seeding and after removal. Paused tells whether a kill step
 * reached its wait by running it on a thread that is already asked to stop. The destructor kills
 * any copies left running.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/migration-helper.h"
#include "logging/logging-setup.h"
#include "logging/testing/log-capture.h"
#include "process_helper/process.h"
#include "task-scheduler/task-scheduler.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/folders.h"
#include "winhost/links.h"
#include "winhost/registry.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"
#include "winreg/reg-key.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using winhost::testing::WriteTextFile;

// The special folder's path in the fake host, as a filesystem path.
fs::path Folder(int csidl) { return WStringToPath(GetSpecialFolderPath(csidl)); }

class VarnRemoval : public ::testing::Test {
 protected:
  ~VarnRemoval() override {
    // Copies still running are killed by executable name, with exit code 1.
    for (const auto* name : {L"QuenmarkGearwise.exe", L"KVRSchedule.exe", L"Sweepora.exe", L"SWPNotifications.exe"})
      for (auto id : ProcessHelper::Process::GetProcesIDsByName(name)) ProcessHelper::Process::Terminate(id, 1);
  }

  // A running program of the older product: a copy of the host tool, sleeping.
  // Whether `call` paused (to let killed processes release their files). The pause is where a
  // stop request is taken, so the call runs on a thread asked to stop before it begins.
  static bool Paused(const std::function<void()>& call) {
    std::promise<void> stop_asked;
    bool paused = false;
    // The worker blocks on the future before calling, so the stop request is already pending when
    // call starts.
    boost::thread worker([&paused, &call, asked = stop_asked.get_future().share()] {
      asked.wait();
      try {
        call();
      } catch (const boost::thread_interrupted&) {
        // The call hit a Boost interruption point and threw. If it never reaches one, it returns
        // normally and paused stays false.
        paused = true;
      }
    });
    // interrupt comes before set_value; the reverse order could let call pass its pause before the
    // request arrives.
    worker.interrupt();
    stop_asked.set_value();
    worker.join();
    return paused;
  }

  // The tool is copied under the product's executable name, so the removal steps find the process
  // by that name.
  void StartProgram(const fs::path& executable) {
    fs::create_directories(executable.parent_path());
    fs::copy_file(WINHOST_TOOL, executable, fs::copy_options::overwrite_existing);
    ProcessHelper::Process::Create({executable, L"probe sleep 60000", 0, 0, -1});
  }

  // The default value is set so the key exists with content; view picks the 32- or 64-bit registry
  // view.
  static void CreateKey(winhost::HKEY root, const std::wstring& path, winhost::REGSAM view = 0) {
    winreg::RegKey key(root, path, winhost::KEY_WRITE | view);
    key.SetStringValue(L"", L"x");
  }

  // The task gets a logon trigger; the removal steps delete tasks by name.
  static void RegisterTask(const std::wstring& name) {
    TaskSchedulerWrapper::Triggers triggers;
    triggers.push_back(std::make_unique<TaskSchedulerWrapper::LogOnTrigger>(0));
    TaskSchedulerWrapper::RegisterTask(name, "C:/old/program.exe", L"", {}, triggers);
  }

  // The older Gearwise edition as its setup program left it.
  void SeedVarnGearwise() {
    const fs::path program_dir = Folder(winhost::CSIDL_PROGRAM_FILESX86) / "Quen Mark Gearwise";
    StartProgram(program_dir / "QuenmarkGearwise.exe");
    StartProgram(program_dir / "KVRSchedule.exe");
    CreateKey(winhost::HKEY_CURRENT_USER, L"Software\\Classes\\quenmarkgearwise\\shell\\open\\command");
    CreateKey(winhost::HKEY_CURRENT_USER, L"Software\\Quen Mark Gearwise\\Pro");
    CreateKey(winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\QuenmarkGearwise.KVR_encrypted");
    // The uninstall key goes in the 32-bit view, the same view migration detection reads.
    CreateKey(winhost::HKEY_LOCAL_MACHINE, GetVarnGwUninstallKeyPath(), winhost::KEY_WOW64_32KEY);
    CreateKey(winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\Applications\\QuenmarkGearwise.exe");
    WriteTextFile(Folder(winhost::CSIDL_COMMON_APPDATA) / "Quen Mark Gearwise" / "db" / "drivers.db", "x");
    WriteTextFile(Folder(winhost::CSIDL_COMMON_APPDATA) / "Quen Mark Gearwise Pro" / "license", "x");
    WriteTextFile(Folder(winhost::CSIDL_APPDATA) / "Quen Mark Gearwise" / "settings.ini", "x");
    RegisterTask(L"Quen Mark Gearwise notifications");
    RegisterTask(L"Quen Mark Gearwise automatic scan and new device notifications");
    WriteTextFile(Folder(winhost::CSIDL_COMMON_PROGRAMS) / "Quen Mark Gearwise" / "Quen Mark Gearwise.lnk", "x");
    WriteTextFile(Folder(winhost::CSIDL_COMMON_DESKTOPDIRECTORY) / "Quen Mark Gearwise.lnk", "x");
  }

  // Sweepora, installed in `install_location` (its Uninstall key's "InstallLocation").
  void SeedSweepora(const fs::path& install_location) {
    StartProgram(install_location / "Sweepora.exe");
    StartProgram(install_location / "SWPNotifications.exe");
    CreateKey(winhost::HKEY_CURRENT_USER, L"Software\\Classes\\sweepora\\shell\\open\\command");
    CreateKey(winhost::HKEY_CURRENT_USER, L"Software\\Sweepora");
    CreateKey(winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\.swx_encrypted");
    CreateKey(winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\Applications\\Sweepora.exe");
    CreateKey(winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\Sweepora.swx_encrypted");
    // The removal steps read InstallLocation from this key to find the product's folder.
    winreg::RegKey(winhost::HKEY_LOCAL_MACHINE, kSweeporaUninstallKey, winhost::KEY_WRITE | winhost::KEY_WOW64_32KEY)
        .SetStringValue(L"InstallLocation", PathToWString(install_location));
    WriteTextFile(Folder(winhost::CSIDL_COMMON_APPDATA) / "Sweepora" / "cache", "x");
    WriteTextFile(Folder(winhost::CSIDL_APPDATA) / "Sweepora" / "settings.ini", "x");
    RegisterTask(L"Sweepora automatic scan and notifications");
    WriteTextFile(Folder(winhost::CSIDL_COMMON_PROGRAMS) / "Sweepora" / "Uninstall Sweepora.lnk", "x");
    WriteTextFile(Folder(winhost::CSIDL_COMMON_PROGRAMS) / "Sweepora" / "Sweepora on the Web.lnk", "x");
    WriteTextFile(Folder(winhost::CSIDL_DESKTOP) / "Sweepora.lnk", "x");
  }

  // The parents a real machine always has, so that the host's state before the older products
  // came and after their removal can be compared whole.
  void CreateStandardKeys() {
    // These parents outlive the removal. Creating them before the first snapshot keeps them from
    // showing up as a difference afterwards.
    winreg::RegKey(winhost::HKEY_CURRENT_USER, L"Software\\Classes", winhost::KEY_WRITE);
    winreg::RegKey(winhost::HKEY_LOCAL_MACHINE, L"Software\\Classes\\Applications", winhost::KEY_WRITE);
    winreg::RegKey(winhost::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                   winhost::KEY_WRITE | winhost::KEY_WOW64_32KEY);
    // The removal deletes only two links from this folder and keeps the folder, so the folder must
    // also be in the "before" snapshot.
    fs::create_directories(Folder(winhost::CSIDL_COMMON_PROGRAMS) / "Sweepora");
  }

  // The host as `winhost show` prints it, without the shell that runs the tool.
  static std::string ShowHost() {
    // The command runs through a shell, whose own process lines would differ between snapshots.
    auto show = winhost::testing::RunCommand(std::string(WINHOST_TOOL) + " show");
    EXPECT_EQ(show.status, 0);
    std::istringstream lines(show.output);
    std::string shown;
    // A process line is "pid, parent, name, account", tab-separated.
    const auto names_shell = [](const std::string& line) {
      for (const std::string name : {"\tdash", "\tsh"}) {
        // The shell's name counts only as a whole tab-separated field, either the last field or
        // one followed by a tab.
        if (line.ends_with(name) || line.find(name + "\t") != std::string::npos) return true;
      }
      return false;
    };
    for (std::string line; std::getline(lines, line);) {
      if (!names_shell(line)) shown += line + "\n";
    }
    return shown;
  }

  // The removal reads the second product's install location from this key, in the 32-bit view.
  static constexpr const wchar_t* kSweeporaUninstallKey =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sweepora_is1";

  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
  ActionContext context_;
  BaseAction action_{context_};
};

// The snapshot is taken before seeding. It must change once both products are seeded, and match
// again after both removals, with no error logged.
TEST_F(VarnRemoval, BothProductsLeaveNothingBehind) {
  CreateStandardKeys();
  const std::string before = ShowHost();
  SeedVarnGearwise();
  SeedSweepora(Folder(winhost::CSIDL_PROGRAM_FILESX86) / "Sweepora");
  ASSERT_NE(ShowHost(), before);

  action_.RemoveVarnGw();
  action_.RemoveVarnSwp();

  EXPECT_EQ(ShowHost(), before);
  EXPECT_FALSE(log_.Contains("error:")) << log_.Text();
}

// On a host with nothing seeded, the 14 absent subkeys are logged at debug level. The 3 tasks (two
// of one product, one of the other) fail to delete and are logged as errors, but no other step
// fails.
TEST_F(VarnRemoval, NothingToRemoveOnlyLogs) {
  action_.RemoveVarnGw();
  action_.RemoveVarnSwp();
  EXPECT_TRUE(log_.Has("debug: sweepora_processes_count=0"));
  EXPECT_EQ(log_.Count("debug: sub_key not found. sub_key="), 14);
  EXPECT_EQ(log_.Count("error: failed to delete scheduled task, left. name="), 3);
  for (const char* failure : {"failed to kill", "failed to delete registry key", "failed to delete directories",
                              "failed to MoveFileEx", "failed to delete start menu", "failed to delete desktop"})
    EXPECT_FALSE(log_.Contains(failure)) << failure;
}

// OpenProcess is denied for that name, so the kill fails and is logged with the process id.
TEST_F(VarnRemoval, ProcessThatCannotBeKilledIsLoggedAndNotWaitedFor) {
  StartProgram(Folder(winhost::CSIDL_PROGRAM_FILESX86) / "Quen Mark Gearwise" / "KVRSchedule.exe");
  const auto id = ProcessHelper::Process::GetProcesIDsByName(L"KVRSchedule.exe");
  ASSERT_EQ(id.size(), 1u);
  winhost::InjectFault({"OpenProcess", "KVRSchedule.exe", winhost::ERROR_ACCESS_DENIED});

  // A failed kill must not pause; only a real kill does, once the fault is cleared.
  EXPECT_FALSE(Paused([&] { action_.KillVarnGwProcesses(); })) << "paused for a process that was not killed";
  EXPECT_TRUE(log_.Has("error: failed to kill process. process_id=" + std::to_string(id[0])));
  winhost::ClearFaults();
  EXPECT_TRUE(Paused([&] { action_.KillVarnGwProcesses(); })) << "no pause after the kill";
}

// The common desktop is checked first, and only the first desktop holding the link loses it, so a
// second call removes the user's link.
TEST_F(VarnRemoval, GearwiseDesktopLinkGoesFromTheFirstDesktopHoldingIt) {
  const fs::path common = Folder(winhost::CSIDL_COMMON_DESKTOPDIRECTORY) / "Quen Mark Gearwise.lnk";
  const fs::path user = Folder(winhost::CSIDL_DESKTOP) / "Quen Mark Gearwise.lnk";
  WriteTextFile(common, "x");
  WriteTextFile(user, "x");
  action_.DeleteVarnGwDesktopShortcut();
  EXPECT_FALSE(fs::exists(common));
  EXPECT_TRUE(fs::exists(user));

  log_.Clear();
  action_.DeleteVarnGwDesktopShortcut();
  EXPECT_FALSE(fs::exists(user));
  EXPECT_THAT(log_.Lines(), ::testing::ElementsAre(
                                "debug: desktop_shortcut_path=" + PathToUtf8(common), "debug: desktop shortcut doesn't exist",
                                "debug: desktop_shortcut_path=" + PathToUtf8(user), "debug: desktop shortcut exists",
                                "debug: desktop shortcut deleted successfully."));
}

// Each row writes an InstallLocation and names the folder that must go and the folder that must
// stay. A folder named like the product, even in other case, is used and removed. An unrelated
// folder, a personal folder holding the product's executable, and a path ending in ".." are
// refused, and the default folder is removed instead.
TEST_F(VarnRemoval, SweeporaInstallLocationIsUsedOnlyWhenItIsSweeporas) {
  const fs::path default_folder = Folder(winhost::CSIDL_PROGRAM_FILESX86) / "Sweepora";
  const fs::path elsewhere = root_.path() / "Apps" / "SWEEPORA";
  const fs::path unrelated = root_.path() / "Apps" / "Tools";
  const fs::path persons = root_.path() / "Users" / "bob" / "Documents";
  WriteTextFile(persons / "Sweepora.exe", "x");
  struct Row {
    fs::path location;
    fs::path deleted;
    fs::path kept;
  };
  for (const Row& row : {Row{elsewhere, elsewhere, default_folder}, Row{unrelated, default_folder, unrelated},
                         Row{persons, default_folder, persons}, Row{elsewhere / "..", default_folder, elsewhere / ".."}}) {
    // Both folders are rewritten each row, because an earlier row deleted one of them.
    WriteTextFile(row.location / "data", "x");
    WriteTextFile(default_folder / "data", "x");
    winreg::RegKey(winhost::HKEY_LOCAL_MACHINE, kSweeporaUninstallKey, winhost::KEY_WRITE | winhost::KEY_WOW64_32KEY)
        .SetStringValue(L"InstallLocation", PathToWString(row.location));
    action_.DeleteVarnSwpDirectories();
    EXPECT_FALSE(fs::exists(row.deleted)) << row.location;
    EXPECT_TRUE(fs::exists(row.kept / "data")) << row.location;
  }
  // Every refused location is logged as a warning, with its path as written.
  for (const fs::path& refused : {unrelated, persons, elsewhere / ".."})
    EXPECT_TRUE(log_.Has("warning: install location refused. install_location=" + PathToUtf8(refused))) << refused;
}

TEST_F(VarnRemoval, SweeporaWithoutInstallLocationKeepsItsFolders) {
  WriteTextFile(Folder(winhost::CSIDL_APPDATA) / "Sweepora" / "settings.ini", "x");
  // The uninstall key exists but has no InstallLocation, so reading it fails.
  winreg::RegKey(winhost::HKEY_LOCAL_MACHINE, kSweeporaUninstallKey, winhost::KEY_WRITE | winhost::KEY_WOW64_32KEY);
  action_.DeleteVarnSwpDirectories();
  // The step stops at that failure with one error, and even the AppData folder is kept.
  EXPECT_TRUE(log_.Contains("error: failed to delete directories. error=Cannot get the size of the string value"));
  EXPECT_TRUE(fs::exists(Folder(winhost::CSIDL_APPDATA) / "Sweepora" / "settings.ini"));
}

// The folder goes by the walk every removal of a tree takes: a junction in it as the link, a
// shortcut another program holds open stays (with its folder), and nothing waits for the restart.
TEST_F(VarnRemoval, VarnStartMenuFolderGoesByTheWalkAndWhatIsInUseStays) {
  const fs::path folder = Folder(winhost::CSIDL_COMMON_PROGRAMS) / "Quen Mark Gearwise";
  const fs::path victim = Folder(winhost::CSIDL_PROGRAM_FILES) / "Victim";
  WriteTextFile(victim / "precious.txt", "p");
  WriteTextFile(folder / "Quen Mark Gearwise.lnk", "x");
  WriteTextFile(folder / "Uninstall Quen Mark Gearwise.lnk", "x");
  // Help is a junction to a folder outside the start menu. The removal must delete the link itself
  // and leave its target's file.
  ASSERT_TRUE(winhost::CreateJunctionW(PathToWString(folder / "Help"), PathToWString(victim)));
  // The locked shortcut cannot be deleted, so it and its folder stay.
  winhost::LockPath(folder / "Uninstall Quen Mark Gearwise.lnk");

  action_.DeleteVarnGwStartMenuDir();
  EXPECT_FALSE(fs::exists(folder / "Quen Mark Gearwise.lnk"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "Help")));
  EXPECT_TRUE(fs::exists(folder / "Uninstall Quen Mark Gearwise.lnk"));
  EXPECT_TRUE(fs::exists(victim / "precious.txt"));
  // Nothing is scheduled for deletion at restart.
  EXPECT_TRUE(winhost::GetPendingRebootOperations().empty());

  winhost::UnlockPath(folder / "Uninstall Quen Mark Gearwise.lnk");
  // Once unlocked, a second run removes the whole folder.
  action_.DeleteVarnGwStartMenuDir();
  EXPECT_FALSE(fs::exists(folder));
}

// Only the two named links are deleted; the folder and any other link in it are kept.
TEST_F(VarnRemoval, SweeporaStartMenuKeepsEverythingButItsTwoLinks) {
  const fs::path folder = Folder(winhost::CSIDL_COMMON_PROGRAMS) / "Sweepora";
  WriteTextFile(folder / "Uninstall Sweepora.lnk", "x");
  WriteTextFile(folder / "Sweepora on the Web.lnk", "x");
  WriteTextFile(folder / "Sweepora Manual.lnk", "x");
  action_.DeleteVarnSwpStartMenuShortcuts();
  EXPECT_FALSE(fs::exists(folder / "Uninstall Sweepora.lnk"));
  EXPECT_FALSE(fs::exists(folder / "Sweepora on the Web.lnk"));
  EXPECT_TRUE(fs::exists(folder / "Sweepora Manual.lnk"));
}

}  // namespace
}  // namespace InstallerKernel
