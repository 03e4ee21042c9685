// Values through the real setup executable: option values a silent install stores and reports
// exactly as given, and an offered version that is no folder name refused before anything is made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "brand/folders.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/installation-checks.h"
#include "given-values.h"
#include "silent-run-scenario.h"
#include "winhost/testing/test-files.h"
#include "winhost/text.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using nlohmann::json;

class CommandLineValues : public SilentRunScenario {};

class GivenValueInstall : public SilentRunScenario, public ::testing::WithParamInterface<GivenValue> {};

TEST_P(GivenValueInstall, IsStoredAndReportedAsGiven) {
  const GivenValue& row = GetParam();
  const auto run = Run(GivenArguments(row));
  ASSERT_EQ(run.exit_code, 0) << run.log;

  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->install_id, row.install_id);
  EXPECT_EQ(record->deploy_platform, row.deploy_platform.empty() ? "prod" : row.deploy_platform);
  EXPECT_THAT(EntriesNotInFolder(server.ServedFile("application.zip"),
                                 winhost::ToPath(record->install_dir) / record->version),
              IsEmpty());
  const auto params = json::parse(winhost::testing::ReadTextFile(SettingsFile("current-partner-params")));
  EXPECT_EQ(params["mkey2"], row.install_id);
  ASSERT_FALSE(Events().empty());
  for (const auto& data : Events()) EXPECT_EQ(data.value("InstallId", ""), row.install_id) << data.dump();
  EXPECT_FALSE(ActionEvent("Install", "Succeeded").is_null());
}

INSTANTIATE_TEST_SUITE_P(Values, GivenValueInstall, ::testing::ValuesIn(GivenValues()),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty id (an empty quoted value) is no id: the run makes one, as without the option.
TEST_F(CommandLineValues, AnEmptyInstallIdGetsAFreshOne) {
  const auto run = Run({"--silent", "--install-id", ""});
  ASSERT_EQ(run.exit_code, 0) << run.log;
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->install_id.size(), 36u);
  EXPECT_EQ(ActionEvent("Install", "Succeeded").value("InstallId", ""), record->install_id);
}

// The offered version names a folder under the install folder: one that could leave it stops the
// run after the start statistic, before anything is downloaded or made.
TEST_F(CommandLineValues, AnOfferedVersionThatIsNoFolderNameIsRefused) {
  winhost::testing::WriteTextFile(root.path() / "resource-overrides" / "10" / "VERSION",
                                  "11.0.20575.1481\\..\\..\\..\\Windows");
  const auto run = Run({"--silent", "--update-service-info=@@not-base64@@"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.log, HasSubstr("invalid version. version=11.0.20575.1481\\..\\..\\..\\Windows"));
  EXPECT_THAT(run.log, HasSubstr("action failed. action=Install"));
  EXPECT_FALSE(ActionEvent("Install", "Started").is_null());
  EXPECT_FALSE(ActionEvent("Install", "Failed").is_null());
  for (const auto& request : server.Requests()) EXPECT_THAT(request.path, ::testing::Not(HasSubstr(".zip")));
  EXPECT_FALSE(fs::exists(root.path() / "Program Files" / "Quenmark"));
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "app-info"));
}

}  // namespace
}  // namespace Scenarios
