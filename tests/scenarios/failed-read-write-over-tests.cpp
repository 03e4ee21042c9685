// A read that fails once, where the run would act on what it read: a settings file it could not
// read keeps every value instead of being written over; the older edition's removal whose look-up
// failed stays pending with the edition's files, for the next run to finish; a note of old versions
// that could not be read removes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "brand/folders.h"
#include "msi_helper/product.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using FailedReadWriteOver = SilentRunScenario;

// Another program holds the configuration file while the update stores the answer in it: the
// members the run never read stay, and the update goes on.
TEST_F(FailedReadWriteOver, AHeldSettingsFileKeepsTheValuesItHolds) {
  SeedInstalledProduct({.version = "10.3.0.2", .launch_app = false});
  const fs::path config = SettingsFile("app-config.json");
  const std::string kept =
      R"({"app-config": {"scheduled_scan_enabled": false, "start_scan": false}, "notifications": {"muted": true}})";
  winhost::testing::WriteTextFile(config, kept);
  winhost::InjectFault({.operation = "CreateFileW", .target = config.string(), .code = winhost::ERROR_SHARING_VIOLATION,
                        .times = 1});

  const auto run = Run({"--silent"});

  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("refused to write settings that could not be read. path=" + config.string()));
  EXPECT_EQ(winhost::testing::ReadTextFile(config), kept);
}

// The older edition's first update: the look-up its removal makes fails once (the installer's
// database answers 1610). Its package, its folder and the note of its removal stay, the run says it
// failed, and the next run removes it with its backups carried over.
TEST_F(FailedReadWriteOver, TheOlderEditionsRemovalStaysPendingWhenItsLookUpFails) {
  SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"});
  // The look-ups before it: the start's two, Init's, the update's, the service stop's and the
  // pending removal's own.
  winhost::InjectFault({.operation = "MsiEnumRelatedProductsW", .code = winhost::ERROR_BAD_CONFIGURATION, .times = 1,
                        .skip = 6});

  const auto failed = Run({"--silent"});
  EXPECT_EQ(failed.exit_code, 1) << failed.log;
  EXPECT_THAT(failed.log, HasSubstr("msi based GW can't be looked up, its removal kept. related product can't be read. "
                                    "error=1610"));
  EXPECT_TRUE(MsiHelper::FindRelatedProduct());
  EXPECT_TRUE(fs::exists(OlderMsiEditionFolder() / "Application" / "bin"));
  ASSERT_TRUE(fs::exists(SettingsFile("old-versions")));
  const auto note = nlohmann::json::parse(winhost::testing::ReadTextFile(SettingsFile("old-versions")));
  EXPECT_EQ(note["old-versions"]["remove_msi_based_gw"], true);

  const auto finished = Run({"--silent"});
  ASSERT_EQ(finished.exit_code, 0) << finished.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_FALSE(fs::exists(OlderMsiEditionFolder()));
  EXPECT_TRUE(fs::exists(GetProgramDataDir() / "Backup" / "Backup 1" / "driver.inf"));
}

// An update killed after its record left its note; the older edition was installed again since.
// Another program holds the note once: what it leaves to remove is unknown, so the run removes
// nothing (the older edition least of all) and fails, the note as it was for the next run.
TEST_F(FailedReadWriteOver, AHeldNoteOfOldVersionsRemovesNothing) {
  const auto installation = SeedInstalledProduct({.launch_app = false});
  const fs::path left = SeedLeftVersionFolder(installation, "10.1.0.1");
  SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"});
  const fs::path note = SettingsFile("old-versions");
  const std::string noted = winhost::testing::ReadTextFile(note);
  winhost::InjectFault({.operation = "CreateFileW", .target = note.string(), .code = winhost::ERROR_SHARING_VIOLATION,
                        .times = 1});

  const auto run = Run({"--silent"});

  EXPECT_EQ(run.exit_code, 1) << run.log;
  EXPECT_THAT(run.log, HasSubstr("old versions unknown. old-versions can't be read. error=32"));
  EXPECT_TRUE(MsiHelper::FindRelatedProduct());
  EXPECT_TRUE(fs::exists(OlderMsiEditionFolder() / "Application" / "bin"));
  EXPECT_TRUE(fs::exists(left / "Gearwise.exe"));
  EXPECT_EQ(winhost::testing::ReadTextFile(note), noted);
}

}  // namespace
}  // namespace Scenarios
