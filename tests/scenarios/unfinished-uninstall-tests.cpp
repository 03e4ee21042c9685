// An uninstall that meets a host call failing for good: it names what it leaves where the line
// outlives it, fails, and the next uninstall ends the machine as an undisturbed one leaves it. An
// uninstall that finds nothing installed keeps the logs that say so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/comparable-machine.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "scenarios/run-setup.h"
#include "silent-run-scenario.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-handles.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/task-scheduler.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::json;

const std::vector<std::string> kSilentUninstall = {"--silent", "--uninstall"};
const std::string kEntry =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{71D45518-260C-46A3-814F-FC5156E385DF}";

// Another product of the company beside this one: the person's, never the uninstall's.
std::vector<fs::path> OtherProductFiles() {
  std::vector<fs::path> files;
  for (const fs::path& company : {DefaultInstallDir().parent_path(), SpecialFolder(winhost::CSIDL_COMMON_APPDATA) / "Quenmark",
                                  SpecialFolder(winhost::CSIDL_APPDATA) / "Quenmark"}) {
    files.push_back(company / "Other Product" / "settings.json");
  }
  return files;
}

// The uninstall entry's program is the version folder's copy of the setup program, unless the
// person has deleted it.
void SeedProductBesideAnother(bool setup_copy = true) {
  SeedInstalledProduct({.launch_app = false, .setup_copy = setup_copy});
  winhost::testing::WriteTextFile(GetAppDataSettingsDir() / "language", "de");
  for (const auto& file : OtherProductFiles()) winhost::testing::WriteTextFile(file, "{}");
}

// A host call that fails for good in the uninstall, and what the uninstall then says it left.
struct RemovalFault {
  const char* name;
  std::string operation;
  std::function<std::string()> target;
  std::int64_t code;
  std::function<std::string()> left;  // as the lasting log names it
  bool record_kept;                   // a part before it stands: the marked record stays
  bool entry_kept = false;            // and the entry with its program: that program finishes
  bool last_call_only = false;        // the call fails once, where the undisturbed uninstall made it last
  bool setup_copy = true;             // the entry's program in its version folder
  bool held = false;                  // the call's target held open by another program through the run
  friend void PrintTo(const RemovalFault& row, std::ostream* out) { *out << row.name; }
};

std::function<std::string()> Fixed(std::string text) {
  return [text] { return text; };
}

std::string Uninstaller() { return (DefaultInstallDir() / InstalledProduct{}.version / "installer.exe").string(); }

std::string CompanyStartMenuFolder() { return (SpecialFolder(winhost::CSIDL_COMMON_PROGRAMS) / "Quenmark").string(); }
std::string CompanyStartMenuFolderLeft() { return "start menu folder left. path=" + CompanyStartMenuFolder(); }

const std::vector<RemovalFault>& RemovalFaults() {
  static const std::vector<RemovalFault> rows = {
      {"ProgramFolderOpenRefused", "NtCreateFile", [] { return DefaultInstallDir().string(); },
       winhost::STATUS_ACCESS_DENIED, [] { return "program folder left. path=" + DefaultInstallDir().string(); }, true,
       true},
      {"DataFolderOpenRefused", "NtCreateFile", [] { return GetAppDataSettingsDir().parent_path().string(); },
       winhost::STATUS_ACCESS_DENIED,
       [] { return "data folder left. path=" + GetAppDataSettingsDir().parent_path().string(); }, true, true},
      {"StartMenuFolderUnread", "GetFileAttributesW",
       CompanyStartMenuFolder, winhost::ERROR_ACCESS_DENIED,
       CompanyStartMenuFolderLeft,
       true, true},
      // The last part before the record: the record stays in it for the next uninstall.
      {"CommonDataFolderRefusedOnce", "NtCreateFile", [] { return GetProgramDataDir().string(); },
       winhost::STATUS_ACCESS_DENIED, [] { return "data folder left. path=" + GetProgramDataDir().string(); }, true,
       false, true},
      // Without the entry's program the install folder goes whole: the folder left still counts.
      {"StartMenuFolderUnreadWithoutTheEntrysProgram", "GetFileAttributesW",
       CompanyStartMenuFolder, winhost::ERROR_ACCESS_DENIED,
       CompanyStartMenuFolderLeft,
       true, true, true, false},
      // The entry went before its program, which can be neither deleted nor left for the restart:
      // the entry is put back as it was.
      {"UninstallerHeldAndNotLeftForTheRestart", "MoveFileExW", Uninstaller, winhost::ERROR_ACCESS_DENIED,
       [] {
         return "uninstall unfinished: the program the uninstall entry names stands, the entry is put back; both are "
                "kept with the record for the next uninstall. program=" + Uninstaller() + ". entry=" + kEntry;
       },
       true, true, false, true, true},
      {"TaskLookUpRefused", "ITaskFolder::GetTask", nullptr, winhost::E_ACCESSDENIED,
       Fixed("scheduled task left. task=Quenmark Gearwise. error=scheduled task Quenmark Gearwise can't be read"),
       false},
      {"TaskDeletionRefused", "ITaskFolder::DeleteTask", nullptr, winhost::E_ACCESSDENIED,
       Fixed("failed to remove scheduled task. task=Quenmark Gearwise. error="), false},
      {"UriKeyOpenRefused", "RegOpenKeyExW", Fixed("HKCR\\quenmark-gearwise"), winhost::ERROR_ACCESS_DENIED,
       Fixed("URI scheme left. path=HKCR\\quenmark-gearwise. error=5"), false},
      {"UninstallEntryOpenRefused", "RegOpenKeyExW", Fixed(kEntry), winhost::ERROR_ACCESS_DENIED,
       Fixed("uninstall entry left. path=" + kEntry + ". error=5"), true, true},
      {"UninstallEntryDeletionRefused", "RegDeleteTreeW", Fixed(kEntry), winhost::ERROR_ACCESS_DENIED,
       Fixed("failed to delete app uninstall key. path=" + kEntry + ". error="), true, true},
  };
  return rows;
}

class UninstallWithAFailingCall : public SilentRunScenario, public ::testing::WithParamInterface<RemovalFault> {
 protected:
  std::optional<std::string> Target() const {
    return GetParam().target ? std::optional<std::string>(GetParam().target()) : std::nullopt;
  }

  // The machine an undisturbed uninstall leaves, made on a root of its own with this test's
  // services, and how many of the row's calls it made.
  std::pair<json, int> Undisturbed() {
    json made;
    int calls = 0;
    {
      winhost::testing::ScopedHostRoot other;
      server.RegisterWithHost();
      SeedProductBesideAnother(GetParam().setup_copy);
      winhost::InjectFault({.operation = GetParam().operation, .target = Target(), .record = true});
      EXPECT_EQ(Run(kSilentUninstall).exit_code, 0);
      winhost::ClearFaults();
      for (const auto& call : winhost::RecordedCalls()) calls += call.operation == GetParam().operation;
      winhost::RunPendingRebootOperations();
      made = ComparableMachine();
    }
    winhost::UseHostRoot(root.path());
    return {made, calls};
  }
};

TEST_P(UninstallWithAFailingCall, SaysWhatItLeftFailsAndTheNextUninstallFinishes) {
  const RemovalFault& row = GetParam();
  const auto [undisturbed, calls] = Undisturbed();
  SeedProductBesideAnother(row.setup_copy);
  if (row.last_call_only) ASSERT_GT(calls, 0);
  if (row.held) winhost::LockPath(*Target());
  const json seeded_entry = RegistryKey(winhost::testing::DumpHostRoot(), "64-bit view", kEntry);
  winhost::InjectFault({.operation = row.operation,
                        .target = Target(),
                        .code = row.code,
                        .times = row.last_call_only ? 1 : -1,
                        .skip = row.last_call_only ? calls - 1 : 0});

  const auto failed = Run(kSilentUninstall);
  winhost::ClearFaults();  // the checks below read through the host too
  EXPECT_EQ(failed.exit_code, 1) << failed.log;
  EXPECT_THAT(PrivateLogText(), HasSubstr(row.left()));
  EXPECT_EQ(ActionEvent("Uninstall", "Failed").value("Error", ""), "Uninstall unfinished");
  const InstallerKernel::AppInfoHolder record;
  EXPECT_EQ(record.GetUninstallStarted().has_value(), row.record_kept);
  EXPECT_FALSE(record.Get());
  const fs::path uninstaller = DefaultInstallDir() / InstalledProduct{}.version / "installer.exe";
  const json entry = RegistryKey(winhost::testing::DumpHostRoot(), "64-bit view", kEntry);
  EXPECT_EQ(!entry.is_null(), row.entry_kept);
  const bool program_kept = row.entry_kept && row.setup_copy;
  if (program_kept) {
    ASSERT_EQ(entry["UninstallString"]["data"], "\"" + uninstaller.string() + "\" --uninstall");
    EXPECT_EQ(entry, seeded_entry);
    EXPECT_TRUE(fs::is_regular_file(uninstaller));
  }
  for (const auto& file : OtherProductFiles()) EXPECT_TRUE(fs::exists(file)) << file;

  winhost::RunPendingRebootOperations();
  // Through the entry's program while the entry stands, as the person would; it hands over to a
  // temporary copy, which finishes.
  const auto finished = program_kept ? Run({"--uninstall", "--silent"}, {}, uninstaller) : Run(kSilentUninstall);
  EXPECT_EQ(finished.exit_code, 0) << finished.log << PrivateLogText();
  if (program_kept) ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(120)));
  winhost::RunPendingRebootOperations();
  const json diff = winhost::testing::DiffDumps(undisturbed, ComparableMachine());
  EXPECT_TRUE(diff.empty()) << diff.dump(2);
}

INSTANTIATE_TEST_SUITE_P(Calls, UninstallWithAFailingCall, ::testing::ValuesIn(RemovalFaults()),
                         [](const auto& info) { return std::string(info.param.name); });

// A product file that stands with no restart deletion keeps the record and the uninstall entry:
// the program the entry names stays with them, so the next uninstall through the entry finishes.
using UninstallLeavingAProgramFile = SilentRunScenario;

TEST_F(UninstallLeavingAProgramFile, KeepsTheProgramItsEntryNamesForTheNextUninstall) {
  const auto installation = SeedInstalledProduct({.launch_app = false, .setup_copy = true});
  const fs::path held = installation.version_dir / "Gearwise.exe";
  winhost::LockPath(held);
  winhost::InjectFault({.operation = "MoveFileExW", .target = held.string(), .code = 5});

  const auto first = Run(kSilentUninstall);
  winhost::ClearFaults();
  EXPECT_EQ(first.exit_code, 1) << first.log;
  EXPECT_THAT(PrivateLogText(), HasSubstr("program folder left. path=" + installation.install_dir.string()));
  const std::string command =
      RegistryKey(winhost::testing::DumpHostRoot(), "64-bit view", kEntry)["UninstallString"]["data"];
  const fs::path uninstaller = installation.version_dir / "installer.exe";
  ASSERT_EQ(command, "\"" + uninstaller.string() + "\" --uninstall");
  ASSERT_TRUE(fs::exists(uninstaller));

  // Its program lets go; the entry's program hands over to a temporary copy, which finishes.
  winhost::UnlockPath(held);
  const auto next = Run({"--uninstall", "--silent"}, {}, uninstaller);
  EXPECT_EQ(next.exit_code, 0) << next.log;
  ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(120)));
  EXPECT_TRUE(ActionEvent("Uninstall", "Succeeded").is_object()) << SetupLogText() << PrivateLogText();
  winhost::RunPendingRebootOperations();
  EXPECT_FALSE(fs::exists(installation.install_dir));
  EXPECT_TRUE(RegistryKey(winhost::testing::DumpHostRoot(), "64-bit view", kEntry).is_null());
  EXPECT_FALSE(InstallerKernel::AppInfoHolder().GetUninstallStarted());
}

// A cancelled or failed first install left its settings and its log; nothing is installed.
using UninstallOfNothingInstalled = SilentRunScenario;

TEST_F(UninstallOfNothingInstalled, KeepsTheLogsAndRemovesTheRestOfWhatEarlierRunsLeft) {
  const fs::path earlier_log = SetupLogFolder() / "2026.12.01_10.00.00_installer_pid=42.txt";
  winhost::testing::WriteTextFile(earlier_log, "failed to download file\n");
  winhost::testing::WriteTextFile(SettingsFile("current-partner-params"), R"({"mkey1":"partner"})");
  winhost::testing::WriteTextFile(GetAppDataSettingsDir() / "language", "de");

  const auto run = Run(kSilentUninstall);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ActionEvent("Init", "Failed").value("Error", ""), "app not installed");
  EXPECT_THAT(run.log, HasSubstr("app not installed"));
  EXPECT_EQ(winhost::testing::ReadTextFile(earlier_log), "failed to download file\n");
  EXPECT_FALSE(fs::exists(SettingsFile("current-partner-params").parent_path()));
  EXPECT_FALSE(fs::exists(GetAppDataSettingsDir().parent_path()));
}

}  // namespace
}  // namespace Scenarios
