// Any standard user may make the older edition's settings file in ProgramData, on a machine that
// never had that edition too. Not the older edition's, it decides nothing: the removal of this
// product's own old version folders goes on as without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;

struct PlantedSetting {
  const char* name;
  std::function<std::string(const fs::path& left_folder)> text;
  friend void PrintTo(const PlantedSetting& row, std::ostream* out) { *out << row.name; }
};

class AnotherUsersOlderEditionSetting : public SilentRunScenario,
                                        public ::testing::WithParamInterface<PlantedSetting> {};

TEST_P(AnotherUsersOlderEditionSetting, KeepsNoOldVersionFolderOfThisProduct) {
  const auto installation = SeedInstalledProduct({.launch_app = false});
  const fs::path left = SeedLeftVersionFolder(installation, "10.1.0.1");
  const fs::path planted = GetMsiBasedGwProgramDataDir() / "settings" / "backup";
  const std::string text = GetParam().text(left);
  ASSERT_TRUE(WriteFileAsStandardUser(planted, text));

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(fs::exists(left)) << run.log;
  EXPECT_FALSE(fs::exists(SettingsFile("old-versions")));
  EXPECT_EQ(winhost::testing::ReadTextFile(planted), text);  // his, not the removal's
  EXPECT_TRUE(fs::exists(installation.version_dir / "Gearwise.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AnotherUsersOlderEditionSetting,
    ::testing::Values(PlantedSetting{"Unparsable", [](const fs::path&) { return std::string("not a setting"); }},
                      PlantedSetting{"NamingTheOldVersionFolder",
                                     [](const fs::path& left) {
                                       return nlohmann::json{{"drivers_backup_directory_path", left.string()}}.dump();
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
