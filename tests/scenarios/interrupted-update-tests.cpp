// An update killed at each boundary of its steps (as a power cut or a task manager would end it):
// the machine keeps one working installation, and the next run ends where an uninterrupted
// update ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "brand/folders.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/held-calls.h"
#include "scenarios/installation-checks.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/faults.h"
#include "winhost/folders.h"
#include "winhost/host-root.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::Not;
using nlohmann::json;

constexpr const char* kOldVersion = "10.3.0.2";
constexpr const char* kNewVersion = "11.0.20575.1481";  // what the stand-in offers
constexpr const char* kParams = R"({"mkey1":"partner"})";

fs::path InstallDir() { return winhost::HostRoot() / "Program Files" / "Quenmark" / "Gearwise"; }
fs::path SettingsPath(const std::string& name) { return GetProgramDataDir() / "settings" / name; }
fs::path DesktopLink() { return WStringToPath(GetSpecialFolderPath(winhost::CSIDL_DESKTOP)) / "Quenmark Gearwise.lnk"; }

// The machine as `winhost show --json` sees it, with what differs between any two runs left out:
// the root's own path, the logs, the analytics queue, the temporary folder, the restart list, the
// machine's random id and the record (encrypted with the update date; compared by its fields).
// Links and tasks are compared by their own sections (targets, actions), not by their files'
// bytes, which hold the root's path.
json ComparableMachine() {
  std::string text = winhost::testing::DumpHostRoot().dump();
  const std::string root = winhost::HostRoot().string();
  for (auto at = text.find(root); at != std::string::npos; at = text.find(root, at)) text.replace(at, root.size(), "<root>");
  json machine = json::parse(text);
  for (const char* section : {"root", "processes", "pending_reboot"}) machine.erase(section);
  const json files = machine.value("files", json::object());
  json kept = json::object();
  for (const auto& [path, file] : files.items()) {
    const bool varies = path.find("Gearwise/logs") != std::string::npos ||
                        path.find("Gearwise/statistics") != std::string::npos || path.rfind("Windows/Temp", 0) == 0 ||
                        path.find("Gearwise/app-info") != std::string::npos ||
                        path.rfind("Windows/System32/Tasks/", 0) == 0 || fs::path(path).extension() == ".lnk";
    if (!varies) kept[path] = file;
  }
  machine["files"] = kept;
  auto& product_key = machine["registry"]["64-bit view"]["HKLM\\SOFTWARE\\Quenmark"];
  if (product_key.is_object()) product_key.erase("UniqueUserId");
  return machine;
}

// The application's links (the uninstall link points at the version folder's own setup program).
std::vector<fs::path> BrokenAppLinks() {
  std::vector<fs::path> broken;
  for (const auto& link : BrokenLinks()) {
    if (link.filename().string().rfind("Uninstall", 0) != 0) broken.push_back(link);
  }
  return broken;
}

// The record's fields, its install folder relative to the root, without the update date.
json ComparableRecord(const InstallerKernel::AppInfo& record) {
  return {{"revision", record.revision},
          {"install_id", record.install_id},
          {"deploy_platform", record.deploy_platform},
          {"version", record.version},
          {"install_dir", fs::relative(WStringToPath(record.install_dir), winhost::HostRoot()).generic_string()},
          {"create_desktop_shortcut", record.create_desktop_shortcut},
          {"launch_app", record.launch_app},
          {"install_date", record.install_date}};
}

// Where a kill lands, and what the killed run must have left to show it was that moment.
struct Moment {
  const char* name;
  std::function<void()> hold;
  std::string recorded_version;  // the record's version right after the kill
  std::function<void()> expect_left;
  friend void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }
};

class InterruptedUpdate : public SilentRunScenario, public ::testing::WithParamInterface<Moment> {
 protected:
  static void SeedMachine() {
    SeedInstalledProduct({.version = kOldVersion});
    winhost::testing::WriteTextFile(SettingsPath("current-partner-params"), kParams);
  }

  // The same machine updated without a kill, on a root of its own; this root is current again after.
  void RunUninterrupted() {
    {
      winhost::testing::ScopedHostRoot other;
      server.RegisterWithHost();
      SeedMachine();
      const auto run = Run({"--silent"});
      EXPECT_EQ(run.exit_code, 0) << run.log;
      reference_machine = ComparableMachine();
      const auto record = InstallerKernel::AppInfoHolder().Get();
      if (record) reference_record = ComparableRecord(*record);
      reference_params = json::parse(winhost::testing::ReadTextFile(SettingsPath("current-partner-params")));
    }
    winhost::UseHostRoot(root.path());
  }

  // The invariant at any moment: the recorded version's folder is whole and every link points at
  // an existing program.
  void ExpectOneWorkingInstallation(const std::string& version) {
    const auto record = InstallerKernel::AppInfoHolder().Get();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->version, version);
    const fs::path version_dir = WStringToPath(record->install_dir) / record->version;
    if (version == kNewVersion) {
      EXPECT_THAT(EntriesNotInFolder(server.ServedFile("application.zip"), version_dir), IsEmpty());
    } else {
      EXPECT_TRUE(fs::is_regular_file(version_dir / "Gearwise.exe"));
    }
    EXPECT_THAT(LinksOnMachine(), Not(IsEmpty()));
    EXPECT_THAT(BrokenAppLinks(), IsEmpty());
  }

  json reference_machine;
  json reference_record;
  json reference_params;
};

const std::vector<Moment>& Moments() {
  static const std::vector<Moment> moments = {
      {"AfterTheExtraction", [] { HoldAt("IPersistFile::Save", DesktopLink().string()); }, kOldVersion,
       [] { EXPECT_TRUE(fs::exists(InstallDir() / kOldVersion / "Gearwise.exe")); }},
      {"AfterTheLinks", [] { HoldAt("ITaskFolder::RegisterTaskDefinition"); },
       kOldVersion, [] { EXPECT_TRUE(fs::exists(InstallDir() / kOldVersion)); }},
      {"BeforeThePartnerParameters", [] { HoldAt("ReplaceFileW", SettingsPath("current-partner-params").string()); },
       kOldVersion, [] { EXPECT_FALSE(fs::exists(SettingsPath("old-versions"))); }},
      {"AfterThePartnerParameters", [] { HoldAt("ReplaceFileW", (GetProgramDataDir() / "app-info").string()); }, kOldVersion,
       [] {
         EXPECT_THAT(winhost::testing::ReadTextFile(SettingsPath("current-partner-params")),
                     ::testing::HasSubstr("QM_ML_IA_UPG_TLMGW"));
         EXPECT_TRUE(fs::exists(SettingsPath("old-versions")));
         EXPECT_THAT(LeftoverSettingsWrites(), Not(IsEmpty()));  // killed inside the record's write
       }},
      {"AfterTheRecord", [] { HoldAt("DeleteFileW", (InstallDir() / kOldVersion / "Gearwise.exe").string()); }, kNewVersion,
       [] { EXPECT_TRUE(fs::exists(InstallDir() / kOldVersion)); }},
      {"AfterTheOldFolder", [] { HoldAt("DeleteFileW", SettingsPath("old-versions").string()); }, kNewVersion,
       [] { EXPECT_FALSE(fs::exists(InstallDir() / kOldVersion)); }},
  };
  return moments;
}

TEST_P(InterruptedUpdate, LeavesOneWorkingInstallationAndTheNextRunEndsAsWithoutTheKill) {
  const Moment& moment = GetParam();
  RunUninterrupted();
  SeedMachine();
  const auto before = InstallerKernel::AppInfoHolder().Get();

  moment.hold();
  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.kill_when = HeldCallReached;
  const auto killed = RunSetup({"--silent"}, options);
  ASSERT_TRUE(killed.killed) << "exit code " << killed.exit_code << "\n" << killed.log;
  winhost::ClearFaults();
  ExpectOneWorkingInstallation(moment.recorded_version);
  moment.expect_left();

  const auto again = Run({"--silent"});
  EXPECT_EQ(again.exit_code, 0) << again.log;
  ExpectOneWorkingInstallation(kNewVersion);
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(ComparableRecord(*record), reference_record);
  EXPECT_GT(record->update_date, record->install_date);
  EXPECT_EQ(record->install_id, before->install_id);
  EXPECT_EQ(record->install_date, before->install_date);
  EXPECT_EQ(json::parse(winhost::testing::ReadTextFile(SettingsPath("current-partner-params"))), reference_params);
  EXPECT_THAT(LeftoverSettingsWrites(), IsEmpty());
  const json diff = winhost::testing::DiffDumps(reference_machine, ComparableMachine());
  EXPECT_TRUE(diff.empty()) << diff.dump(2);
}

INSTANTIATE_TEST_SUITE_P(KilledRuns, InterruptedUpdate, ::testing::ValuesIn(Moments()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
