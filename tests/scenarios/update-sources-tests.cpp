// Where a silent run takes its update information and application configuration from, through
// the real setup executable with the services stand-in answering per feature-flags address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypt-helper/base64.h"
#include "silent-run-scenario.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

// Asked first for both the update and the feature routes; kSecondAddress is asked only after this
// one fails.
constexpr const char* kFirstAddress = "features.quenmark.com";
constexpr const char* kSecondAddress = "features-backup.quenmark.com";

class UpdateSources : public SilentRunScenario {
 protected:
  std::vector<std::string> Hosts(const std::string& route) const {
    std::vector<std::string> hosts;
    for (const auto& request : server.Requests(route)) hosts.push_back(request.Header("Host"));
    return hosts;
  }
  // The GetAppConfigFromWeb step statuses in the order they were reported.
  std::vector<std::string> AppConfigSteps() const {
    // Each attempt at an address adds a "Started" followed by "Failed" or "Succeeded", so a
    // fallback from the first address to the second yields four entries.
    std::vector<std::string> statuses;
    for (const auto& data : Events()) {
      if (data.value("Step", "") == "GetAppConfigFromWeb") statuses.push_back(data.value("StepStatus", ""));
    }
    return statuses;
  }
  static std::filesystem::path AppConfigFile() { return SettingsFile("app-config.json"); }
};

// With the option given, the update route is never asked; the "{}" in each component url becomes
// the configured version, as the logged archive address shows.
TEST_F(UpdateSources, TheCommandLineOptionReplacesTheUpdateRequest) {
  const json configuration = {{"revision", 2},
                              {"version", "11.0.20575.1481"},
                              {"components",
                               {{{"id", "installer"}, {"url", "https://builds.gearwise.quenmark.com/opt/{}/i.exe"}, {"platform", "x86"}},
                                {{"id", "application"}, {"url", "https://builds.gearwise.quenmark.com/opt/{}/a.zip"}, {"platform", "x64"}}}}};
  // The configuration goes in as a dumped JSON string inside the outer object, and the whole is
  // then Base64-encoded.
  const auto option = Base64Encode(json{{"configuration", configuration.dump()}}.dump());
  const auto run = Run({"--silent", "--update-service-info=" + option});
  EXPECT_TRUE(server.Requests("/api/update/GW").empty());
  EXPECT_THAT(run.log, HasSubstr("https://builds.gearwise.quenmark.com/opt/11.0.20575.1481/a.zip"));
  EXPECT_THAT(run.log, HasSubstr("next_action=Install"));
}

// An option that cannot be decoded logs an error, the update route is still not asked, and the run
// falls back to the version the build requires.
TEST_F(UpdateSources, AMalformedOptionFallsBackToTheBuildHost) {
  const auto run = Run({"--silent", "--update-service-info=@@not-base64@@"});
  EXPECT_TRUE(server.Requests("/api/update/GW").empty());
  EXPECT_THAT(run.log, HasSubstr("failed to init update info. error="));
  EXPECT_THAT(run.log, HasSubstr("required_version is set. creating components"));
  EXPECT_THAT(run.log, HasSubstr("next_action=Install"));
}

// Both routes fail with 500 on the first address only, so any success in this test must come from
// the second.
TEST_F(UpdateSources, TheSecondAddressAnswersWhenTheFirstFails) {
  server.SetFault("/api/update/GW", {.status = 500, .host = kFirstAddress});
  server.SetFault("/api/feature/GW", {.status = 500, .host = kFirstAddress});
  // The APPCFG entry's configuration is itself a JSON string; it is stored under "app-config" with
  // snake_case keys and start_scan false.
  server.SetAnswer("/api/feature/GW",
                   {.body = json::array({{{"code", "APPCFG"}, {"configuration", R"({"scheduledScanEnabled":true})"}}}).dump(),
                    .host = kSecondAddress});
  const auto run = Run({"--silent"});
  EXPECT_EQ(Hosts("/api/update/GW"), (std::vector<std::string>{kFirstAddress, kSecondAddress}));
  EXPECT_THAT(run.log, HasSubstr("failed to get update info from web. status code=500."));
  EXPECT_THAT(run.log, HasSubstr("next_action=Install"));

  EXPECT_EQ(Hosts("/api/feature/GW"), (std::vector<std::string>{kFirstAddress, kSecondAddress}));
  EXPECT_EQ(AppConfigSteps(), (std::vector<std::string>{"Started", "Failed", "Started", "Succeeded"}));
  // The first request, sent to the first address; the body names the platform, the build's version
  // and the installer flag.
  const auto body = json::parse(server.Requests("/api/feature/GW").at(0).body);
  EXPECT_EQ(body, json({{"platform", "prod"}, {"version", "11.0.20575.1481"}, {"featureInstaller", true}}));
  const auto stored = json::parse(winhost::testing::ReadTextFile(AppConfigFile()));
  EXPECT_EQ(stored["app-config"], json({{"start_scan", false}, {"scheduled_scan_enabled", true}}));
}

// With neither address reachable, the candidate version is still the build's own and the run still
// installs.
TEST_F(UpdateSources, NoAddressAnsweringStillInstallsTheBuildsVersion) {
  server.MakeUnreachable(kFirstAddress);
  server.MakeUnreachable(kSecondAddress);
  const auto run = Run({"--silent"});
  EXPECT_EQ(ActionEvent("Init", "Succeeded").value("CandidateVersion", ""), "11.0.20575.1481");
  EXPECT_THAT(run.log, HasSubstr("next_action=Install"));
  EXPECT_EQ(AppConfigSteps(), (std::vector<std::string>{"Started", "Failed", "Started", "Failed"}));
  // Two failed attempts write no configuration file.
  EXPECT_FALSE(std::filesystem::exists(AppConfigFile()));
}

// An answer that cannot be parsed is a failed step without a second try at the other address, and
// the file written earlier stays untouched.
TEST_F(UpdateSources, AnUnreadableConfigurationAnswerIsAFailedStepAndKeepsTheEarlierFile) {
  winhost::testing::WriteTextFile(AppConfigFile(), R"({"app-config":{"start_scan":true,"scheduled_scan_enabled":true}})");
  server.SetAnswer("/api/feature/GW", {.body = "not json", .host = kFirstAddress});
  const auto run = Run({"--silent"});
  EXPECT_THAT(run.log, HasSubstr("failed to parse app config. error="));
  EXPECT_EQ(AppConfigSteps(), (std::vector<std::string>{"Started", "Failed"}));
  EXPECT_EQ(Hosts("/api/feature/GW"), (std::vector<std::string>{kFirstAddress}));
  EXPECT_EQ(json::parse(winhost::testing::ReadTextFile(AppConfigFile()))["app-config"]["start_scan"], true);
}

}  // namespace
}  // namespace Scenarios
