// An update killed at each boundary of its steps (as a power cut or a task manager would end it):
// the machine keeps one working installation, and the next run ends where an uninterrupted
// update ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "filesystem_helper/shell-link.h"
#include "installer-kernel/app-info-holder.h"
#include "msi_helper/product.h"
#include "scenarios/comparable-machine.h"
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
constexpr const char* kParams = R"({"mkey1":"partner"})";

fs::path SettingsPath(const std::string& name) { return GetProgramDataDir() / "settings" / name; }
fs::path DesktopLink() { return WStringToPath(GetSpecialFolderPath(winhost::CSIDL_DESKTOP)) / "Quenmark Gearwise.lnk"; }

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
struct UpdateMoment {
  const char* name;
  std::function<void()> hold;
  std::string recorded_version;  // the record's version right after the kill
  std::function<void()> expect_left;
  friend void PrintTo(const UpdateMoment& moment, std::ostream* out) { *out << moment.name; }
};

class InterruptedUpdate : public SilentRunScenario, public ::testing::WithParamInterface<UpdateMoment> {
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

const std::vector<UpdateMoment>& UpdateMoments() {
  static const std::vector<UpdateMoment> moments = {
      {"AfterTheExtraction",
       [] { HoldAt("IPersistFile::Save", FilesystemHelper::Link::PassingPath(DesktopLink()).string()); }, kOldVersion,
       [] { EXPECT_TRUE(fs::exists(DefaultInstallDir() / kOldVersion / "Gearwise.exe")); }},
      {"AfterTheLinks", [] { HoldAt("ITaskFolder::RegisterTaskDefinition"); },
       kOldVersion, [] { EXPECT_TRUE(fs::exists(DefaultInstallDir() / kOldVersion)); }},
      {"BeforeThePartnerParameters", [] { HoldAt("ReplaceFileW", SettingsPath("current-partner-params").string()); },
       kOldVersion, [] { EXPECT_FALSE(fs::exists(SettingsPath("old-versions"))); }},
      {"AfterThePartnerParameters", [] { HoldAt("ReplaceFileW", (GetProgramDataDir() / "app-info").string()); }, kOldVersion,
       [] {
         EXPECT_THAT(winhost::testing::ReadTextFile(SettingsPath("current-partner-params")),
                     ::testing::HasSubstr("QM_ML_IA_UPG_TLMGW"));
         EXPECT_TRUE(fs::exists(SettingsPath("old-versions")));
         EXPECT_THAT(LeftoverSettingsWrites(), Not(IsEmpty()));  // killed inside the record's write
       }},
      {"AfterTheRecord", [] { HoldAt("SetFileInformationByHandle", (DefaultInstallDir() / kOldVersion / "Gearwise.exe").string()); }, kNewVersion,
       [] { EXPECT_TRUE(fs::exists(DefaultInstallDir() / kOldVersion)); }},
      {"AfterTheOldFolder", [] { HoldAt("DeleteFileW", SettingsPath("old-versions").string()); }, kNewVersion,
       [] { EXPECT_FALSE(fs::exists(DefaultInstallDir() / kOldVersion)); }},
  };
  return moments;
}

TEST_P(InterruptedUpdate, LeavesOneWorkingInstallationAndTheNextRunEndsAsWithoutTheKill) {
  const UpdateMoment& moment = GetParam();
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

INSTANTIATE_TEST_SUITE_P(KilledRuns, InterruptedUpdate, ::testing::ValuesIn(UpdateMoments()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The run that finishes an update killed after its record ----

// Two levels below its product folder, as its package installs it.
fs::path PredecessorLocation() { return OlderMsiEditionFolder() / "Application" / "bin"; }
fs::path PredecessorLeftover() { return OlderMsiEditionFolder() / "Application" / "update.log"; }

std::size_t ArchiveDownloads(const MakerServices::Server& server) { return server.Requests("application.zip").size(); }

// Where the finishing run is killed, and what follows it.
struct FinishingMoment {
  const char* name;
  std::function<void()> hold;
  friend void PrintTo(const FinishingMoment& moment, std::ostream* out) { *out << moment.name; }
};
struct FollowUp {
  const char* name;
  bool uninstall;
  std::vector<std::string> Arguments() const {
    return uninstall ? std::vector<std::string>{"--silent", "--uninstall"} : std::vector<std::string>{"--silent"};
  }
  friend void PrintTo(const FollowUp& follow_up, std::ostream* out) { *out << follow_up.name; }
};
using FinishingCase = std::tuple<FinishingMoment, FollowUp>;

class InterruptedFinishingRun : public SilentRunScenario, public ::testing::WithParamInterface<FinishingCase> {
 protected:
  // The predecessor, whose package also owns this product's desktop shortcut, Start-menu folder
  // and URI scheme key, with a file of its own beside the package's.
  static void SeedMachine() {
    SeedOlderMsiEdition({.install_location = PredecessorLocation(), .owns_product_items = true});
    winhost::testing::WriteTextFile(PredecessorLeftover(), "left by the predecessor");
  }

  // The same machine updated without a kill (and uninstalled, when that follows), on a root of its own.
  void RunUninterrupted(const FollowUp& follow_up) {
    {
      winhost::testing::ScopedHostRoot other;
      server.RegisterWithHost();
      SeedMachine();
      const auto update = Run({"--silent"});
      EXPECT_EQ(update.exit_code, 0) << update.log;
      if (follow_up.uninstall) {
        const auto uninstall = Run(follow_up.Arguments());
        EXPECT_EQ(uninstall.exit_code, 0) << uninstall.log;
      }
      reference_machine = WithoutBackupDatabase(ComparableMachine());
      if (const auto record = InstallerKernel::AppInfoHolder().Get()) reference_record = RecordOfUpdate(*record);
    }
    winhost::UseHostRoot(root.path());
  }

  // The backup database carried over from the predecessor holds the root's path in its rows.
  static json WithoutBackupDatabase(json machine) {
    machine["files"].erase("ProgramData/Quenmark/Gearwise/settings/drivers-backup.sqlite");
    return machine;
  }

  // A record the update made: its install date is the update's moment; its update date stays 0.
  static json RecordOfUpdate(const InstallerKernel::AppInfo& record) {
    json fields = ComparableRecord(record);
    fields.erase("install_date");
    fields["update_date"] = record.update_date;
    return fields;
  }

  json reference_machine;
  json reference_record;
};

TEST_P(InterruptedFinishingRun, DoesOnlyWhatTheNoteLeavesAndTheNextRunEndsAsWithoutTheKills) {
  const auto& [moment, follow_up] = GetParam();
  RunUninterrupted(follow_up);
  SeedMachine();

  // The update, killed in the predecessor's removal: after its record.
  HoldAt("MsiConfigureProductExW");
  ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
  const auto recorded = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->version, kNewVersion);
  ASSERT_TRUE(fs::exists(SettingsPath("old-versions")));
  const auto downloads = ArchiveDownloads(server);

  moment.hold();
  const auto finishing = RunKilledAtHeldCall({"--silent"});
  ASSERT_TRUE(finishing.killed) << "exit code " << finishing.exit_code << "\n" << finishing.log;
  EXPECT_EQ(ArchiveDownloads(server), downloads);
  const fs::path version_dir = WStringToPath(recorded->install_dir) / kNewVersion;
  EXPECT_THAT(EntriesNotInFolder(server.ServedFile("application.zip"), version_dir), IsEmpty());

  const auto next = Run(follow_up.Arguments());
  EXPECT_EQ(next.exit_code, 0) << next.log;
  EXPECT_EQ(ArchiveDownloads(server), downloads);
  const auto record = InstallerKernel::AppInfoHolder().Get();
  EXPECT_EQ(record ? RecordOfUpdate(*record) : json(), reference_record);
  if (record) EXPECT_THAT(BrokenAppLinks(), IsEmpty());
  const json diff = winhost::testing::DiffDumps(reference_machine, WithoutBackupDatabase(ComparableMachine()));
  EXPECT_TRUE(diff.empty()) << diff.dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    KilledTwice, InterruptedFinishingRun,
    ::testing::Combine(
        ::testing::Values(FinishingMoment{"InThePredecessorsRemoval", [] { HoldAt("MsiConfigureProductExW"); }},
                          FinishingMoment{"InThePredecessorsDataRemoval",
                                          [] { HoldAt("SetFileInformationByHandle", (GetMsiBasedGwProgramDataDir() / "settings" / "driver-manager").string()); }},
                          FinishingMoment{"InTheOldFoldersRemoval", [] { HoldAt("SetFileInformationByHandle", PredecessorLeftover().string()); }},
                          FinishingMoment{"InTheNotesDeletion", [] { HoldAt("DeleteFileW", SettingsPath("old-versions").string()); }}),
        ::testing::Values(FollowUp{"ThenARun", false}, FollowUp{"ThenAnUninstall", true})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// An installed version whose update was killed after its record: the note left, the old folder
// still there.
class FinishingRun : public SilentRunScenario {
 protected:
  void KillAnUpdateAfterItsRecord() {
    SeedInstalledProduct({.version = kOldVersion});
    HoldAt("SetFileInformationByHandle", (DefaultInstallDir() / kOldVersion / "Gearwise.exe").string());
    ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
    ASSERT_TRUE(fs::exists(SettingsPath("old-versions")));
    downloads = ArchiveDownloads(server);
  }

  static bool IsRunning(const std::string& name) {
    const json dump = winhost::testing::DumpHostRoot();
    for (const auto& process : dump["processes"]) {
      if (process["name"] == name) return true;
    }
    return false;
  }

  std::size_t downloads = 0;
};

TEST_F(FinishingRun, LeavesTheRunningApplicationAloneAndFetchesNothing) {
  KillAnUpdateAfterItsRecord();
  StartDesktopApplication({.program = DefaultInstallDir() / kNewVersion / "Gearwise.exe", .close_after = 1});

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_TRUE(IsRunning("Gearwise.exe"));
  EXPECT_EQ(ArchiveDownloads(server), downloads);
  EXPECT_FALSE(fs::exists(DefaultInstallDir() / kOldVersion));
  EXPECT_FALSE(fs::exists(SettingsPath("old-versions")));
  // Reported as the update of the recorded version that it finishes.
  EXPECT_EQ(ActionEvent("Update", "Started").value("CandidateVersion", ""), kNewVersion);
  EXPECT_EQ(ActionEvent("Update", "Succeeded").value("InstalledAppVersion", ""), kNewVersion);

  EXPECT_EQ(Run({"--silent"}).exit_code, 1);  // then the latest version is installed
  EXPECT_TRUE(IsRunning("Gearwise.exe"));
}

TEST_F(FinishingRun, ANoteThatCannotBeDeletedMakesNoLaterRunFetchTheArchive) {
  KillAnUpdateAfterItsRecord();
  winhost::InjectFault({.operation = "DeleteFileW", .target = SettingsPath("old-versions").string(), .code = 5});
  for (int run = 0; run < 2; ++run) {
    const auto result = Run({"--silent"});
    EXPECT_EQ(result.exit_code, 0) << result.log;
    EXPECT_THAT(result.log, ::testing::HasSubstr("failed to remove old versions"));
  }
  EXPECT_EQ(ArchiveDownloads(server), downloads);
  EXPECT_FALSE(fs::exists(DefaultInstallDir() / kOldVersion));
  winhost::ClearFaults();
  EXPECT_EQ(Run({"--silent"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(SettingsPath("old-versions")));
}

// A note written by anyone but this program: only version folders of the recorded install folder
// (never the recorded version) and the predecessor's folder may go.
class PlantedNote : public SilentRunScenario, public ::testing::WithParamInterface<bool> {};

TEST_P(PlantedNote, NamesNothingOutsideTheUpdatesFolders) {
  const bool uninstall = GetParam();
  const auto installation = SeedInstalledProduct({.version = kNewVersion});
  const fs::path other = installation.install_dir.parent_path().parent_path() / "Other Vendor";
  const std::vector<fs::path> outside = {other / "Tool", other / "11.0.1.1",
                                         installation.install_dir / "11.0.1.1" / ".." / ".." / ".." / "Other Vendor" / "Tool"};
  for (const auto& folder : {other / "Tool", other / "11.0.1.1", installation.install_dir / "10.3.0.2"}) {
    winhost::testing::WriteTextFile(folder / "file.txt", "x");
  }
  fs::create_directories(other / "Empty");
  std::vector<std::string> folders;
  for (const auto& folder : outside) folders.push_back(folder.string());
  folders.push_back((installation.install_dir / "10.3.0.2").string());
  folders.push_back(installation.version_dir.string());
  const json note = {{"old-versions",
                      {{"folders", folders},
                       {"empty_folders", {(other / "Empty").string()}},
                       {"remove_msi_based_gw", false},
                       {"keep_msi_based_data", false}}}};
  winhost::testing::WriteTextFile(SettingsPath("old-versions"), note.dump());

  const auto run = Run(uninstall ? std::vector<std::string>{"--silent", "--uninstall"} : std::vector<std::string>{"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_TRUE(fs::exists(other / "Tool" / "file.txt"));
  EXPECT_TRUE(fs::exists(other / "11.0.1.1" / "file.txt"));
  EXPECT_TRUE(fs::exists(other / "Empty"));
  EXPECT_FALSE(fs::exists(installation.install_dir / "10.3.0.2"));
  EXPECT_EQ(fs::exists(installation.version_dir / "Gearwise.exe"), !uninstall);
  if (!uninstall) {
    EXPECT_THAT(run.log, ::testing::HasSubstr("old folder not removed: outside the update's folders"));
    EXPECT_FALSE(fs::exists(SettingsPath("old-versions")));
  }
}

INSTANTIATE_TEST_SUITE_P(ByARunAndByAnUninstall, PlantedNote, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Uninstall" : "Run"); });

// The predecessor still registered beside the record, its removal pending: its data goes only
// when the note says all of it was carried over and each of its files is what the record says its
// copy was given, or what this product holds; a file this product holds without a record of it
// stays as it is, the predecessor's carried beside it.
struct KeepDataCase {
  const char* name;
  std::string note;                 // the file's text
  std::string copy_without_record;  // this product's "driver-manager", found with no record; empty: none
  bool data_kept;
  bool reported = false;  // data not all in this product: the run says so
  friend void PrintTo(const KeepDataCase& row, std::ostream* out) { *out << row.name; }
};

class PendingPredecessorRemoval : public SilentRunScenario, public ::testing::WithParamInterface<KeepDataCase> {};

TEST_P(PendingPredecessorRemoval, KeepsItsDataWhenNothingVouchesForTheCopy) {
  const KeepDataCase& row = GetParam();
  SeedInstalledProduct({.version = kNewVersion});
  SeedOlderMsiEdition({.install_location = PredecessorLocation()});
  winhost::testing::WriteTextFile(SettingsPath("old-versions"), row.note);
  if (!row.copy_without_record.empty()) {
    winhost::testing::WriteTextFile(SettingsPath("driver-manager"), row.copy_without_record);
  }

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, row.reported ? 1 : 0) << run.log;
  EXPECT_EQ(ArchiveDownloads(server), 0u);
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_EQ(fs::exists(GetMsiBasedGwProgramDataDir() / "settings" / "driver-manager"), row.data_kept);
  EXPECT_FALSE(fs::exists(SettingsPath("old-versions")));
  if (!row.copy_without_record.empty()) {
    EXPECT_EQ(winhost::testing::ReadTextFile(SettingsPath("driver-manager")), row.copy_without_record);
    EXPECT_TRUE(fs::exists(SettingsPath("driver-manager.msi-based-gw"))) << run.log;
  }
}

json PendingRemovalNote(bool keep) {
  return {{"old-versions",
           {{"folders", json::array()},
            {"empty_folders", json::array()},
            {"remove_msi_based_gw", true},
            {"keep_msi_based_data", keep}}}};
}

INSTANTIATE_TEST_SUITE_P(
    Notes, PendingPredecessorRemoval,
    ::testing::Values(KeepDataCase{"CarriedOverWhole", PendingRemovalNote(false).dump(), "", false},
                      KeepDataCase{"CarriedOverBesideACopyWithoutARecord", PendingRemovalNote(false).dump(),
                                   R"({"scan_on_start": false})", false},
                      KeepDataCase{"NotCarriedOver", PendingRemovalNote(true).dump(), "", true},
                      KeepDataCase{"Unreadable", "not a note", "", true},
                      KeepDataCase{"OfAnotherShape", R"({"old-versions": {"folders": 3}})", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
