// An uninstall killed at a moment of its removal (a power cut, the task manager), followed by
// what a person does next: a plain run to have the product back, or the uninstall again. The
// machine ends as the uninterrupted uninstall (and that plain run) would have left it. An
// uninstall that cannot mark its record removes nothing, and a write killed inside the mark
// leaves nothing the next write of the record does not clear.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/comparable-machine.h"
#include "scenarios/held-calls.h"
#include "scenarios/installation-checks.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using nlohmann::json;

const std::vector<std::string> kUninstall = {"--silent", "--uninstall"};
// The same plain run on both machines; its install id fixed, so that the new record and partner
// parameters compare.
const std::vector<std::string> kPlainRun = {"--silent", "--install-id=7c1d2e3f-4a5b-4c6d-8e9f-0a1b2c3d4e5f"};

fs::path LanguageFile() { return GetAppDataSettingsDir() / "language"; }
fs::path PartnerParamsFile() { return GetProgramDataDir() / "settings" / "current-partner-params"; }

// The installed product as a person's machine has it, with its data in both data folders.
void SeedMachine() {
  SeedInstalledProduct();
  winhost::testing::WriteTextFile(PartnerParamsFile(), R"({"mkey1":"partner"})");
  winhost::testing::WriteTextFile(GetProgramDataDir() / "settings" / "app-config.json", R"({"startScan":true})");
  winhost::testing::WriteTextFile(LanguageFile(), "de");
}

// The record's fields that two installations made by the same run share.
json ComparableOptionalRecord(const std::optional<InstallerKernel::AppInfo>& record) {
  if (!record) return nullptr;
  return {{"install_id", record->install_id},
          {"version", record->version},
          {"install_dir", fs::relative(WStringToPath(record->install_dir), winhost::HostRoot()).generic_string()},
          {"create_desktop_shortcut", record->create_desktop_shortcut},
          {"uninstall_started", record->uninstall_started}};
}

// Where the kill lands; `removal_begun`: after the record's mark, the product no longer counts
// as installed.
struct UninstallMoment {
  const char* name;
  std::function<void()> hold;
  bool removal_begun;
};

const std::vector<UninstallMoment>& UninstallMoments() {
  static const std::vector<UninstallMoment> moments = {
      {"BeforeTheMark", [] { HoldAt("ReplaceFileW", InstallerKernel::AppInfoHolder::RecordPath().string()); }, false},
      {"AfterTheFirstLinks", [] { HoldAt("ITaskFolder::DeleteTask"); }, true},
      {"AfterTheVersionFolder", [] { HoldAt("SetFileInformationByHandle", LanguageFile().string()); }, true},
      // The record goes last, with the data folder that holds it.
      {"BeforeTheRecord",
       [] { HoldAt("SetFileInformationByHandle", InstallerKernel::AppInfoHolder::RecordPath().string()); }, true},
  };
  return moments;
}

struct Outcome {
  json machine;
  json record;
};

// The follow-up: the uninstall again, or a plain run. Every moment is tried on a root of its own
// within one case, against one run without a kill.
class KilledUninstall : public SilentRunScenario, public ::testing::WithParamInterface<bool> {
 protected:
  static const std::vector<std::string>& FollowUp() { return GetParam() ? kUninstall : kPlainRun; }

  // The machine after `runs`, started from the installed product, on a root of its own.
  Outcome OnAFreshRoot(const std::function<void()>& runs) {
    Outcome outcome;
    {
      winhost::testing::ScopedHostRoot other;
      server.RegisterWithHost();
      SeedMachine();
      runs();
      outcome = {ComparableMachine(), ComparableOptionalRecord(InstallerKernel::AppInfoHolder().Get())};
    }
    winhost::UseHostRoot(root.path());
    return outcome;
  }

  void ExpectRun(const std::vector<std::string>& arguments, int exit_code) {
    const auto run = Run(arguments);
    EXPECT_EQ(run.exit_code, exit_code) << run.log;
  }
};

TEST_P(KilledUninstall, ThenTheNextRunEndsAsWithoutTheKill) {
  const Outcome uninterrupted = OnAFreshRoot([&] {
    ExpectRun(kUninstall, 0);
    if (!GetParam()) ExpectRun(kPlainRun, 0);
  });
  // Killed before its mark, the uninstall removed nothing: a plain run finds the latest version.
  const Outcome installed = GetParam() ? Outcome{} : OnAFreshRoot([&] { ExpectRun(kPlainRun, 1); });

  for (const UninstallMoment& moment : UninstallMoments()) {
    SCOPED_TRACE(moment.name);
    const bool removes = moment.removal_begun || GetParam();
    const Outcome outcome = OnAFreshRoot([&] {
      moment.hold();
      const auto killed = RunKilledAtHeldCall(kUninstall);
      ASSERT_TRUE(killed.killed) << "exit code " << killed.exit_code << "\n" << killed.log;
      const InstallerKernel::AppInfoHolder left;
      EXPECT_EQ(left.Get().has_value(), !moment.removal_begun);
      EXPECT_EQ(left.GetUninstallStarted().has_value(), moment.removal_begun);

      ExpectRun(FollowUp(), removes ? 0 : 1);
      EXPECT_THAT(BrokenAppLinks(), IsEmpty());
    });
    const Outcome& expected = removes ? uninterrupted : installed;
    EXPECT_EQ(outcome.record, expected.record);
    const json diff = winhost::testing::DiffDumps(expected.machine, outcome.machine);
    EXPECT_TRUE(diff.empty()) << diff.dump(2);
  }
}

INSTANTIATE_TEST_SUITE_P(FollowedBy, KilledUninstall, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "TheUninstall" : "APlainRun"); });

// What an older setup program's removal left once its record was gone: the data folders and an
// empty install folder. The uninstall removes them as it removes the product.
class UninstallLeftovers : public SilentRunScenario {};

TEST_F(UninstallLeftovers, AreRemovedByTheUninstallThatFindsNoRecord) {
  const json clean = ComparableMachine();
  const fs::path install_dir = winhost::HostRoot() / "Program Files" / "Quenmark" / "Gearwise";
  fs::create_directories(install_dir / "11.0.20575.1481");
  winhost::testing::WriteTextFile(PartnerParamsFile(), R"({"mkey1":"partner"})");
  winhost::testing::WriteTextFile(LanguageFile(), "de");

  const auto run = Run(kUninstall);
  EXPECT_EQ(run.exit_code, 0) << ActionEvent("Uninstall", "Failed").dump();
  EXPECT_TRUE(ActionEvent("Uninstall", "Succeeded").is_object());
  json diff = winhost::testing::DiffDumps(clean, ComparableMachine());
  // The user's classes key, which Windows always has, made by the look at the URI scheme.
  if (diff.contains("registry") && diff["registry"].contains("users")) {
    auto& added = diff["registry"]["users"]["added"];
    for (auto key = added.begin(); key != added.end();) key = key->empty() ? added.erase(key) : std::next(key);
    if (added.empty()) diff["registry"]["users"].erase("added");
    if (diff["registry"]["users"].empty()) diff["registry"].erase("users");
    if (diff["registry"].empty()) diff.erase("registry");
  }
  EXPECT_TRUE(diff.empty()) << diff.dump(2);
}

// Without a record, an install folder holding what no version of the product puts there is not
// the product's: none of it goes.
TEST_F(UninstallLeftovers, LeaveAnInstallFolderHoldingWhatIsNotTheProducts) {
  const fs::path install_dir = winhost::HostRoot() / "Program Files" / "Quenmark" / "Gearwise";
  fs::create_directories(install_dir / "11.0.20575.1481");
  winhost::testing::WriteTextFile(install_dir / "notes.txt", "his");

  const auto run = Run(kUninstall);
  EXPECT_EQ(run.exit_code, 1) << run.log;
  EXPECT_THAT(run.log, HasSubstr("install folder kept: it holds what is not the product's"));
  EXPECT_EQ(winhost::testing::ReadTextFile(install_dir / "notes.txt"), "his");
  EXPECT_TRUE(fs::is_directory(install_dir / "11.0.20575.1481"));
}

// A record that cannot be read this run may still name the installation: nothing is a leftover.
TEST_F(UninstallLeftovers, AreNotTakenWhileTheRecordCannotBeRead) {
  SeedMachine();
  const std::string record = InstallerKernel::AppInfoHolder::RecordPath().string();
  winhost::InjectFault({.operation = "ReadFile", .target = record, .code = 5});
  const auto run = Run(kUninstall);
  winhost::ClearFaults();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(InstallerKernel::AppInfoHolder().Get());
  EXPECT_TRUE(fs::exists(LanguageFile()));
  EXPECT_TRUE(fs::exists(PartnerParamsFile()));
}

// The record that the mark could not be written to, as it was: the product is still installed.
class UninstallMark : public SilentRunScenario {};

// The mark's write fails once; the kill waits where the first run without its mark lost the
// log-on task. The uninstall stops at the mark, says why, and a plain run finds everything.
TEST_F(UninstallMark, ThatCannotBeWrittenStopsTheUninstallBeforeAnythingIsRemoved) {
  SeedMachine();
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  json before = ComparableMachine();
  winhost::InjectFault(
      {.operation = "ReplaceFileW", .target = InstallerKernel::AppInfoHolder::RecordPath().string(), .code = 5, .times = 1});
  HoldAt("ITaskFolder::DeleteTask");

  const auto run = RunKilledAtHeldCall(kUninstall);
  EXPECT_FALSE(run.killed) << run.log;
  EXPECT_EQ(run.exit_code, 1) << run.log;
  EXPECT_THAT(run.log, HasSubstr("failed to mark app info as being uninstalled"));
  EXPECT_THAT(run.log, HasSubstr("action failed. action=Uninstall"));
  EXPECT_EQ(ActionEvent("Uninstall", "Failed").value("Error", ""), "Failed to mark app info");
  EXPECT_EQ(InstallerKernel::AppInfoHolder().Get(), record);
  // The data folder and the company folder holding only it get their protected rights, as in
  // every run.
  json after = ComparableMachine();
  for (json* machine : {&before, &after}) {
    for (const char* folder : {"ProgramData/Quenmark", "ProgramData/Quenmark/Gearwise"}) (*machine)["files"].erase(folder);
  }
  const json diff = winhost::testing::DiffDumps(before, after);
  EXPECT_TRUE(diff.empty()) << diff.dump(2);

  const auto plain = Run(kPlainRun);
  EXPECT_EQ(plain.exit_code, 1) << plain.log;  // the latest version, installed
  EXPECT_THAT(BrokenAppLinks(), IsEmpty());
  EXPECT_EQ(InstallerKernel::AppInfoHolder().Get(), record);
}

// A kill inside the mark's write leaves its new file beside the record; the next run that writes
// the record (here an update) clears it, and only it: a file of a like name whose middle is no id
// of ours stays.
TEST_F(UninstallMark, WhoseWriteWasKilledLeavesNothingPastTheNextRecordWrite) {
  SeedInstalledProduct({.version = "10.3.0.2"});
  const fs::path record = InstallerKernel::AppInfoHolder::RecordPath();
  const fs::path notes = record.parent_path() / "app-info.my-notes-about-this-machine-kept-her.tmp";
  winhost::testing::WriteTextFile(notes, "kept");
  HoldAt("ReplaceFileW", record.string());
  const auto killed = RunKilledAtHeldCall(kUninstall);
  ASSERT_TRUE(killed.killed) << "exit code " << killed.exit_code << "\n" << killed.log;
  ASSERT_EQ(LeftoverSettingsWrites().size(), 2u);

  const auto update = Run({"--silent"});
  EXPECT_EQ(update.exit_code, 0) << update.log;
  EXPECT_EQ(InstallerKernel::AppInfoHolder().GetInstalledVersion(), kNewVersion);
  EXPECT_THAT(LeftoverSettingsWrites(), ElementsAre(notes));
  EXPECT_EQ(winhost::testing::ReadTextFile(notes), "kept");
}

}  // namespace
}  // namespace Scenarios
