// What a silent run decides and how it ends, row by row of Init's decision, through the real
// setup executable on a fresh machine with the services stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "crypt-helper/base64.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/profile.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

constexpr const char* kOwnVersion = "11.0.20575.1481";

class InitDecision : public SilentRunScenario {
 protected:
  // The Init event that reported the decision of the last run.
  json Decision() const {
    json last;
    for (const auto& data : Events()) {
      if (data.value("Action", "") == "Init" && data.value("ActionStatus", "") == "Succeeded") last = data;
    }
    return last;
  }

  void ExpectDecision(const winhost::testing::ProgramRunResult& run, const std::string& next_action) {
    EXPECT_THAT(run.log, HasSubstr("next_action=" + next_action));
    EXPECT_EQ(Decision().value("NextAction", ""), next_action);
  }

  static json SavedPartnerParams() {
    return json::parse(winhost::testing::ReadTextFile(SettingsFile("current-partner-params")));
  }
};

TEST_F(InitDecision, UnsupportedWindowsEndsWithExitCode1) {
  for (const auto& [major, minor, build] : {std::tuple{6u, 1u, 7601u}, std::tuple{6u, 3u, 9600u}}) {
    SCOPED_TRACE(minor);
    winhost::SetOsVersionInfo({.major = major, .minor = minor, .build = build});
    const auto run = Run({"--silent"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.log, HasSubstr("[warning]"));
    EXPECT_THAT(run.log, HasSubstr("unsupported os"));
    ExpectDecision(run, "UnsupportedOS");
  }
  EXPECT_TRUE(server.Requests("/api/update/GW").empty());
}

TEST_F(InitDecision, AProductAtTheOfferedVersionIsTheLatestVersion) {
  SeedInstalledProduct({.version = kOwnVersion});
  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.log, HasSubstr("latest version"));
  ExpectDecision(run, "LatestVersion");
  EXPECT_FALSE(Decision().contains("CandidateVersion"));
  EXPECT_EQ(Decision()["InstalledAppVersion"], kOwnVersion);
  EXPECT_TRUE(server.Requests("/api/feature/GW").empty());  // the configuration is not asked for
}

TEST_F(InitDecision, AnOfferAboveTheSetupProgramsOwnVersionChoosesTheSelfUpdate) {
  // Without the "VERSION" resource the update service's version is the one offered.
  winhost::testing::WriteTextFile(root.path() / "resource-overrides" / "10" / "VERSION.missing", "");
  server.SetUpdateVersion("11.1.0.5");
  // The newer setup program cannot be fetched, so the run ends with the self-update's failure.
  server.SetFault("installer.exe", {.status = 404});
  const auto run = Run({"--silent"});
  ExpectDecision(run, "UpdateInstaller");
  EXPECT_EQ(Decision()["CandidateVersion"], "11.1.0.5");
  EXPECT_TRUE(server.Requests("/api/feature/GW").empty());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.log, HasSubstr("action failed. action=UpdateInstaller"));
}

TEST_F(InitDecision, AnOlderRecordIsUpdated) {
  SeedInstalledProduct({.version = "10.3.0.2"});
  const auto run = Run({"--silent"});
  ExpectDecision(run, "Update");
  EXPECT_EQ(Decision()["CandidateVersion"], kOwnVersion);
  EXPECT_EQ(Decision()["InstalledAppVersion"], "10.3.0.2");
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(InitDecision, TheOlderMsiEditionIsUpdated) {
  // Two levels below its product folder, as its package installs it.
  SeedOlderMsiEdition(
      {.install_location = root.path() / "Program Files (x86)" / "Telmoor" / "Gearwise" / "Application" / "bin"});
  const auto run = Run({"--silent"});
  EXPECT_THAT(run.log, HasSubstr("msi based GW is installed. version=10.2.0.12"));
  ExpectDecision(run, "Update");
  EXPECT_TRUE(server.Requests("/api/tracking").empty());  // only a fresh installation asks
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(InitDecision, AFreshMachineInstallsWithPartnerParametersFromTheTrackingService) {
  const auto run = Run({"--silent"});
  ExpectDecision(run, "Install");
  EXPECT_EQ(Decision()["CandidateVersion"], kOwnVersion);
  EXPECT_EQ(Decision()["InstalledAppVersion"], "");
  EXPECT_EQ(Decision()["ActionRetried"], false);
  EXPECT_EQ(server.Requests("/api/tracking").size(), 1u);
  EXPECT_EQ(SavedPartnerParams()["software"], "gearwise");
  // The application configuration of a silent run is stored.
  const auto config = json::parse(winhost::testing::ReadTextFile(SettingsFile("app-config.json")));
  EXPECT_EQ(config["app-config"], json({{"start_scan", true}, {"scheduled_scan_enabled", true}}));
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(InitDecision, PartnerParametersOnTheCommandLineAreUsedWithoutTheTrackingService) {
  const auto params = Base64Encode(R"({"mkey1":"from-cmd"})");
  const auto run = Run({"--silent", "--partner-params=" + params});
  ExpectDecision(run, "Install");
  EXPECT_TRUE(server.Requests("/api/tracking").empty());
  EXPECT_EQ(SavedPartnerParams()["mkey1"], "from-cmd");
}

TEST_F(InitDecision, TheOlderVarnEditionHandsOverItsPartnerParametersWhenMigrating) {
  SeedVarnGearwise({.url_params = "mkey1=from-varn&campaign=7", .running = false});
  // A silent run without "migrate" does not migrate; its install is made to fail so that the
  // product stays absent for the second run.
  server.SetFault("application.zip", {.status = 404});
  Run({"--silent"});
  EXPECT_EQ(server.Requests("/api/tracking").size(), 1u);
  server.ClearFaults();

  const auto run = Run({"--silent", "--migrate"});
  EXPECT_THAT(run.log, HasSubstr("migration_needed=true"));
  ExpectDecision(run, "Install");
  EXPECT_EQ(server.Requests("/api/tracking").size(), 1u);
  EXPECT_EQ(SavedPartnerParams()["mkey1"], "from-varn");
}

TEST_F(InitDecision, UninstallWithoutAProductFailsInit) {
  const auto run = Run({"--silent", "--uninstall"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.log, HasSubstr("app not installed"));
  EXPECT_THAT(run.log, HasSubstr("skip tracking. Init action not completed"));
  EXPECT_THAT(run.log, HasSubstr("detect scenario action failed"));
  EXPECT_TRUE(Decision().is_null());
}

// A record and the note of its update's unfinished removals: whatever is offered, the run ends
// the update; an offer no newer than the record only finishes it, for the recorded version.
struct OfferCase {
  const char* name;
  std::string recorded;
  std::string offered;
  std::string candidate;  // what Init reports
  std::size_t downloads;
  friend void PrintTo(const OfferCase& row, std::ostream* out) { *out << row.name; }
};

class InitWithANote : public InitDecision, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(InitWithANote, ChoosesTheUpdateThatEndsIt) {
  const OfferCase& row = GetParam();
  winhost::testing::WriteTextFile(root.path() / "resource-overrides" / "10" / "VERSION.missing", "");
  server.SetUpdateVersion(row.offered);
  const auto installation = SeedInstalledProduct({.version = row.recorded});
  const std::filesystem::path left = SeedLeftVersionFolder(installation, "10.1.0.1");

  const auto run = Run({"--silent"});
  ExpectDecision(run, "Update");
  EXPECT_EQ(Decision()["CandidateVersion"], row.candidate);
  EXPECT_EQ(Decision()["InstalledAppVersion"], row.recorded);
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(server.Requests("application.zip").size(), row.downloads);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_FALSE(std::filesystem::exists(SettingsFile("old-versions")));
  EXPECT_TRUE(std::filesystem::exists(installation.install_dir / row.candidate / "Gearwise.exe"));
}

INSTANTIATE_TEST_SUITE_P(Offers, InitWithANote,
                         ::testing::Values(OfferCase{"Older", kOwnVersion, "11.0.1.1", kOwnVersion, 0},
                                           OfferCase{"Equal", kOwnVersion, kOwnVersion, kOwnVersion, 0},
                                           OfferCase{"Newer", "10.3.0.2", kOwnVersion, kOwnVersion, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
