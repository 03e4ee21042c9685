// A standard user plants a link to a name not yet there in an earlier version's data folder, and
// writes through it: the file he makes that way is his, so the elevated run removes it. The marker
// that switches certificate checks off must never be one he can make.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "brand/folders.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/file-security.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class PlantedAhead : public SilentRunScenario {};

TEST_F(PlantedAhead, AVerifyPeerMarkerMadeThroughHisLinkIsHisAndGoes) {
  SeedInstalledProduct({.version = "11.0.20575.1481", .launch_app = false});
  winhost::testing::WriteTextFile(SettingsFile("app-config.json"), R"({"features":{}})");
  const fs::path marker = SettingsFile("verify-peer");
  const fs::path ahead = winhost::HostRoot() / "ProgramData" / "Mallorys" / "ahead";
  ASSERT_TRUE(MakeFileLinkAsStandardUser(ahead, marker));
  ASSERT_TRUE(WriteFileAsStandardUser(ahead, "1"));
  const auto planted = winhost::GetEntrySecurity(marker);
  ASSERT_TRUE(planted && planted->exists);
  EXPECT_EQ(planted->owner, kStandardUser);

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1) << run.log;  // the latest version is installed
  ASSERT_TRUE(WaitForProgramsToEnd("installer.exe", std::chrono::seconds(60)));

  EXPECT_FALSE(fs::exists(fs::symlink_status(marker)));
  EXPECT_THAT(run.log, HasSubstr("path=" + marker.string() + ". owner=mallory"));
}

}  // namespace
}  // namespace Scenarios
