// A silent first installation through the real setup executable on a fresh machine, with the
// services stand-in serving the built application archive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common_helpers/folders.h"
#include "brand/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/installation-checks.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/disk-space.h"
#include "winhost/faults.h"
#include "winhost/folders.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using nlohmann::json;

// The version expected everywhere below: the version folder's name, the record's version, the
// uninstall entry's DisplayVersion and the reported events.
constexpr const char* kVersion = "11.0.20575.1481";  // what the stand-in's update answer offers
constexpr const char* kTagManager = "/desktop/install_complete";

// Adds expected paths and checks on top of SilentRunScenario. Every path sits under the scenario's
// host root, so runs never touch the real machine.
class SilentInstall : public SilentRunScenario {
 protected:
  fs::path InstallDir() const { return root.path() / "Program Files" / "Quenmark" / "Gearwise"; }
  // For example ".../Quenmark/Gearwise/11.0.20575.1481". The archive is unpacked here, and every
  // link's working directory must be this folder.
  fs::path VersionDir() const { return InstallDir() / kVersion; }

  // Any missing "Command line arguments" field counts as "", so the default argument matches a
  // link written without arguments. Each failure is tagged with the link's path.
  void ExpectLink(const fs::path& link, const fs::path& target, const std::string& arguments = "") const {
    auto fields = ReadShellLink(link);
    EXPECT_EQ(fields["Local path"], target.string()) << link;
    EXPECT_EQ(fields["Working directory"], VersionDir().string()) << link;
    EXPECT_EQ(fields.count("Command line arguments") ? fields["Command line arguments"] : "", arguments) << link;
  }

  // Reads the settings file the installer writes. This throws if the file is not JSON, which fails
  // the test instead of comparing garbage.
  json PartnerParamsFile() const { return json::parse(winhost::testing::ReadTextFile(SettingsFile("current-partner-params"))); }

  // The ExecuteStep events of the tag-manager call, as "status" texts in order.
  std::vector<std::string> TagManagerStepStatuses() const {
    std::vector<std::string> statuses;
    // Events without a "Step" field give "" and are skipped. The statuses keep the order of
    // Events().
    for (const auto& data : Events())
      if (data.value("Step", "") == "GTMPostInstallCall") statuses.push_back(data.value("StepStatus", ""));
    return statuses;
  }
};

// One silent run with the launch flag, then every trace the installation leaves. These are files,
// links, the scheduled task, registry keys, the record, started programs, the tag-manager post and
// events.
TEST_F(SilentInstall, CleanMachineEndsInstalledRegisteredRecordedAndStarted) {
  const auto run = Run({"--silent", "--launch-desktop-after-install"});
  // ASSERT stops here, because nothing below means anything after a failed run. The run's output
  // and log are printed with the failure.
  ASSERT_EQ(run.exit_code, 0) << run.output << run.log;
  // One snapshot of the host root after the run. The task and registry checks all read from it.
  const json dump = winhost::testing::DumpHostRoot();

  // Every file of the served archive, byte for byte, in the version folder; the download is gone.
  EXPECT_THAT(EntriesNotInFolder(server.ServedFile("application.zip"), VersionDir()), IsEmpty());
  // The downloaded archive and any other temporary files must be gone once the run ends.
  EXPECT_TRUE(fs::is_empty(root.path() / "Windows" / "Temp"));

  const fs::path app = VersionDir() / "Gearwise.exe";
  const fs::path start_menu = SpecialFolder(winhost::CSIDL_COMMON_PROGRAMS) / "Quenmark";
  ExpectLink(SpecialFolder(winhost::CSIDL_DESKTOP) / "Quenmark Gearwise.lnk", app);
  ExpectLink(start_menu / "Quenmark Gearwise.lnk", app);
  ExpectLink(start_menu / "Uninstall Quenmark Gearwise.lnk", VersionDir() / "installer.exe", "--uninstall");
  ExpectLink(InstallDir() / "Gearwise.lnk", app);

  // Looked up by the task's name. The ASSERT stops the test before the action and trigger checks
  // if the task is missing.
  const json task = dump["tasks"]["Quenmark Gearwise"];
  ASSERT_TRUE(task.is_object()) << dump["tasks"];
  // Only containment is checked, so the stored path may carry quotes or other text around the
  // program path.
  EXPECT_THAT(task["actions"][0].value("path", ""), HasSubstr(app.string()));
  EXPECT_EQ(task["actions"][0].value("arguments", ""), "--initial-window-state=minimized");
  EXPECT_EQ(task["triggers"].size(), 1u);

  const json entry = RegistryKey(dump, "64-bit view",
                                 "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                 "{71D45518-260C-46A3-814F-FC5156E385DF}");
  ASSERT_TRUE(entry.is_object()) << dump["registry"];
  EXPECT_EQ(entry["DisplayIcon"]["data"], app.string());
  EXPECT_EQ(entry["DisplayName"]["data"], "Quenmark Gearwise");
  EXPECT_EQ(entry["DisplayVersion"]["data"], kVersion);
  EXPECT_EQ(entry["InstallLocation"]["data"], VersionDir().string());
  EXPECT_EQ(entry["Publisher"]["data"], "Quenmark");
  // The program path is quoted before the argument, for example "\"C:\\...\\installer.exe\"
  // --uninstall".
  EXPECT_EQ(entry["UninstallString"]["data"], "\"" + (VersionDir() / "installer.exe").string() + "\" --uninstall");
  EXPECT_EQ(entry["EstimatedSize"]["type"], "REG_DWORD");
  // The dump holds the DWORD as text. stoull turns it into a number, and it must be above zero.
  // stoull throws on non-numeric text.
  EXPECT_GT(std::stoull(entry["EstimatedSize"]["data"].get<std::string>()), 0u);
  // The per-user key that marks the product as installed.
  EXPECT_EQ(RegistryKey(dump, "users", "\\Software\\Quenmark\\Gearwise")["installed"]["data"], "1");
  // The URI scheme registration. Its empty "URL Protocol" value is checked as an empty string, and
  // its open command passes the URI quoted as "%1".
  const json scheme = RegistryKey(dump, "64-bit view", "HKLM\\SOFTWARE\\Classes\\quenmark-gearwise");
  ASSERT_TRUE(scheme.is_object()) << dump["registry"];
  EXPECT_EQ(scheme["@"]["data"], "URI:quenmark-gearwise");
  EXPECT_EQ(scheme["URL Protocol"]["data"], "");
  EXPECT_EQ(RegistryKey(dump, "64-bit view", "HKLM\\SOFTWARE\\Classes\\quenmark-gearwise\\shell\\open\\command")["@"]["data"],
            "\"" + app.string() + "\" --notifications-url-protocol=\"%1\"");

  // A first installation has revision 0 and update date 0, with only the install date set.
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, kVersion);
  EXPECT_EQ(WStringToPath(record->install_dir), InstallDir());
  EXPECT_EQ(record->revision, 0u);
  EXPECT_EQ(record->update_date, 0);
  EXPECT_GT(record->install_date, 0);
  EXPECT_EQ(record->deploy_platform, "prod");
  // Both flags must be true after this run with --launch-desktop-after-install.
  EXPECT_TRUE(record->create_desktop_shortcut && record->launch_app);

  // The stand-in's configuration asks for a scan; nothing asked for a window state.
  EXPECT_THAT(ProgramStarts("Gearwise.exe"), ElementsAre(ElementsAre("--first-run", "--start-scan")));

  // The tag manager got the partner parameters, without the preview header in production.
  const auto posts = server.Requests(kTagManager);
  // Exactly one call must be made, as a JSON POST.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].Header("Content-Type"), "application/json");
  // In production the preview header must be empty.
  EXPECT_EQ(posts[0].Header("x-gtm-server-preview"), "");
  // The body must equal the partner parameters saved on disk, compared as parsed JSON, so key
  // order and spacing do not matter.
  EXPECT_EQ(json::parse(posts[0].body), PartnerParamsFile());
  EXPECT_THAT(TagManagerStepStatuses(), ElementsAre("Started", "Succeeded"));
  // Without --migrate no migrated-user marker is written.
  EXPECT_FALSE(fs::exists(SettingsFile("migrated-user")));

  const json started = ActionEvent("Install", "Started");
  EXPECT_EQ(started.value("CandidateVersion", ""), kVersion);
  // The defaults are the opposite of the expected values, so a missing field fails the check
  // rather than passing.
  EXPECT_EQ(started.value("VarnGwInstalled", true), false);
  EXPECT_EQ(started.value("ActionRetried", true), false);
  EXPECT_EQ(ActionEvent("Install", "Succeeded").value("InstalledAppVersion", ""), kVersion);
}

// With --deploy-platform=stage the post carries a 72-character preview token. The token must not
// appear anywhere in the run's log, and the record keeps "stage".
TEST_F(SilentInstall, OutsideProductionTheTagManagerGetsThePreviewHeaderWhichIsNeverLogged) {
  const auto run = Run({"--silent", "--deploy-platform=stage"});
  ASSERT_EQ(run.exit_code, 0) << run.output << run.log;
  const auto posts = server.Requests(kTagManager);
  ASSERT_EQ(posts.size(), 1u);
  const std::string token = posts[0].Header("x-gtm-server-preview");
  EXPECT_EQ(token.size(), 72u);
  EXPECT_THAT(run.log, Not(HasSubstr(token)));
  EXPECT_EQ(InstallerKernel::AppInfoHolder().Get()->deploy_platform, "stage");
}

TEST_F(SilentInstall, TheTagManagerFailingDoesNotFailTheInstallation) {
  // Every tag-manager request answers 500. The run still exits 0, the step reports "Failed", and
  // the record is written.
  server.SetFault(kTagManager, {.status = 500});
  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.output << run.log;
  EXPECT_THAT(TagManagerStepStatuses(), ElementsAre("Started", "Failed"));
  EXPECT_TRUE(InstallerKernel::AppInfoHolder().Get());
}

// What the installed application is started with, by command line and stored configuration.
struct LaunchCase {
  std::vector<std::string> arguments;
  std::string configuration;  // the feature service's APPCFG configuration; empty: the stand-in's
  // One argument list for each start of Gearwise.exe, in order. Empty means the program must not
  // be started.
  std::vector<std::vector<std::string>> starts;
};

class InstalledApplicationLaunch : public SilentInstall, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(InstalledApplicationLaunch, FollowsTheCommandLineAndTheStoredConfiguration) {
  if (!GetParam().configuration.empty()) {
    // The answer is an array holding one APPCFG object, for example
    // [{"code":"APPCFG","configuration":"{\"startScan\": false}"}].
    const json features = json::array({{{"code", "APPCFG"}, {"configuration", GetParam().configuration}}});
    server.SetAnswer("/api/feature/GW", {.body = features.dump()});
  }
  const auto run = Run(GetParam().arguments);
  ASSERT_EQ(run.exit_code, 0) << run.output << run.log;
  EXPECT_EQ(ProgramStarts("Gearwise.exe"), GetParam().starts);
  // With no start expected, the log must say why.
  if (GetParam().starts.empty()) {
    EXPECT_THAT(run.log, HasSubstr("launch desktop is disabled"));
  }
}

// Without the launch flag nothing starts. With it, plus a minimized state and startScan false, the
// start gets "--initial-window-state=minimized" instead of "--start-scan".
INSTANTIATE_TEST_SUITE_P(
    Cases, InstalledApplicationLaunch,
    ::testing::Values(LaunchCase{{"--silent"}, "", {}},
                      LaunchCase{{"--silent", "--launch-desktop-after-install", "--desktop-initial-window-state=minimized"},
                                 R"({"startScan": false})",
                                 {{"--first-run", "--initial-window-state=minimized"}}}));

// The older Varn edition is migrated only when a silent run asks for it; Sweepora is never
// touched by an installation.
class VarnEditionPresent : public SilentInstall, public ::testing::WithParamInterface<bool> {};

// The parameter is whether --migrate is passed. The Varn edition and Sweepora are seeded before
// the run.
TEST_P(VarnEditionPresent, IsMigratedAndRemovedOnlyWithMigrate) {
  const bool migrate = GetParam();
  SeedVarnGearwise({.url_params = "partner=varn&campaign=7"});
  SeedSweepora();
  std::vector<std::string> arguments = {"--silent"};
  if (migrate) arguments.push_back("--migrate");
  const auto run = Run(arguments);
  ASSERT_EQ(run.exit_code, 0) << run.output << run.log;

  const json dump = winhost::testing::DumpHostRoot();
  // The Varn folder and its per-user key go only with --migrate. The Sweepora folder stays in both
  // cases.
  EXPECT_EQ(fs::exists(SpecialFolder(winhost::CSIDL_PROGRAM_FILESX86) / "Quen Mark Gearwise"), !migrate);
  EXPECT_EQ(RegistryKey(dump, "users", "\\Software\\Quen Mark Gearwise").is_null(), migrate);
  EXPECT_TRUE(fs::exists(SpecialFolder(winhost::CSIDL_PROGRAM_FILESX86) / "Sweepora"));
  EXPECT_TRUE(InstallerKernel::AppInfoHolder().Get());

  const json params = PartnerParamsFile();
  // With --migrate the partner parameters come from the Varn edition's URL parameters
  // "partner=varn&campaign=7". No tag-manager post is made in that case.
  EXPECT_EQ(params.value("partner", ""), migrate ? "varn" : "");
  EXPECT_EQ(params.value("campaign", ""), migrate ? "7" : "");
  EXPECT_EQ(server.Requests(kTagManager).size(), migrate ? 0u : 1u);
  EXPECT_EQ(fs::exists(SettingsFile("migrated-user")), migrate);
  if (migrate) {
    // The migrated-user marker is an empty file.
    EXPECT_EQ(fs::file_size(SettingsFile("migrated-user")), 0u);
  }

  // The default is !migrate, so a missing field fails the check in both cases.
  EXPECT_EQ(ActionEvent("Install", "Started").value("VarnGwInstalled", !migrate), migrate);
  const json succeeded = ActionEvent("Install", "Succeeded");
  ASSERT_TRUE(succeeded.is_object());
  EXPECT_EQ(succeeded["Tracking"].value("partner", ""), migrate ? "varn" : "") << succeeded;
}

// Runs the test once with false and once with true.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutMigrate, VarnEditionPresent, ::testing::Bool());

// A run that fails part-way leaves no record, and the next run installs over what it left.
struct FailureCase {
  std::string name;
  std::function<void(MakerServices::Server&)> arrange;  // makes the first run fail
  std::string log_line;                                  // what the failure logs
  // No file of the run may grow past the archive's size and a little more: the download fits,
  // the setup program it holds does not.
  bool cap_file_size = false;
};

// Each failure case gets a run that must fail, then a clean retry that must install.
class FailedInstall : public SilentInstall, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedInstall, ExitsWith1LeavesNoRecordAndTheNextRunInstalls) {
  const fs::path archive = server.ServedFile("application.zip");
  GetParam().arrange(server);
  // With cap_file_size the run uses a wrapper with a file-size limit of the archive's size plus 1
  // MiB. For a 40 MiB archive the limit is 41 MiB, so the download fits but unpacking the setup
  // program fails.
  const fs::path program =
      GetParam().cap_file_size
          ? SetupWithFileSizeLimit(root.path() / "setup-with-file-size-limit.sh", fs::file_size(archive) + 1024 * 1024)
          : SetupExecutable();
  const auto failed = Run({"--silent"}, {}, program);
  // The failure must exit 1, log both its own line and the action failure, and leave no record, no
  // app-info file and no temporary files.
  EXPECT_EQ(failed.exit_code, 1) << failed.output << failed.log;
  EXPECT_THAT(failed.log, HasSubstr(GetParam().log_line));
  EXPECT_THAT(failed.log, HasSubstr("action failed. action=Install"));
  EXPECT_FALSE(InstallerKernel::AppInfoHolder().Get());
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "app-info"));
  EXPECT_TRUE(fs::is_empty(root.path() / "Windows" / "Temp"));

  // All four kinds of arranged failure are undone before the retry. These are host faults, the
  // disk limit, server faults and a replaced served file.
  winhost::ClearFaults();
  winhost::SetDiskFreeSpaceLimit(std::nullopt);
  server.ClearFaults();
  server.ServeFile("application.zip", archive);
  const auto retried = Run({"--silent"});
  ASSERT_EQ(retried.exit_code, 0) << retried.output << retried.log;
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  // The record's folder and version together must name the same version folder the first test
  // expects.
  EXPECT_EQ(WStringToPath(record->install_dir) / record->version, VersionDir());
  EXPECT_THAT(EntriesNotInFolder(archive, VersionDir()), IsEmpty());
}

// Five failure cases, each test named by its case's name. DiskWriteFailsWhileUnpacking arranges
// nothing, because its failure comes from the file-size cap.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedInstall,
    ::testing::Values(
        FailureCase{"DownloadNotFound", [](MakerServices::Server& services) { services.SetFault("application.zip", {.status = 404}); },
                    "Failed to download file"},
        FailureCase{"CorruptArchive", [](MakerServices::Server& services) { services.SetFile("application.zip", "not a zip archive"); },
                    "failed to open archive"},
        FailureCase{"DiskFull", [](MakerServices::Server&) { winhost::SetDiskFreeSpaceLimit(1024 * 1024); },
                    "not enough disk space"},
        FailureCase{"DiskWriteFailsWhileUnpacking", [](MakerServices::Server&) {}, "failed to write file", true},
        FailureCase{"UninstallEntryCannotBeWritten",
                    [](MakerServices::Server&) {
                      // Creating the uninstall key fails with code 5, so the registry step fails
                      // after the files are in place.
                      winhost::InjectFault({.operation = "RegCreateKeyExW",
                                            .target = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                                      "{71D45518-260C-46A3-814F-FC5156E385DF}",
                                            .code = 5});
                    },
                    "Failed to create registry entries"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace Scenarios
