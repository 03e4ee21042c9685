// A read that fails once, where the run would act on what it read: a settings file it could not
// read keeps every value instead of being written over.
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

}  // namespace
}  // namespace Scenarios
