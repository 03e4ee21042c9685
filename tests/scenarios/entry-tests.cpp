// The program entry through the real setup executable: single instance, the hand-over from the
// install folder, failures before any action, and the log level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "process_helper/single-instance-guard.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/faults.h"
#include "winhost/profile.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ProgramEntry : public SilentRunScenario {};

// As the README tells: its 0 is not "installed".
TEST_F(ProgramEntry, ASecondInstanceDoesNothingAndLeavesWithExitCode0) {
  ProcessHelper::SingleInstanceGuard first_instance(L"cf1a3e4f-177b-483e-ac24-7d4eedeb0b5e");
  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.log, HasSubstr("installer already launched"));
  EXPECT_THAT(run.log, Not(HasSubstr("action=Init")));
  EXPECT_FALSE(std::filesystem::exists(DefaultInstallDir()));
  EXPECT_TRUE(server.AnalyticsEvents().empty());
}

TEST_F(ProgramEntry, AStartFromTheInstallFolderHandsOverToATemporaryCopy) {
  const auto installation = SeedInstalledProduct({.setup_copy = true});
  const auto run = Run({"--silent"}, {}, installation.version_dir / "installer.exe");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.log, HasSubstr("app_launched_from_install_dir=true"));

  // The copy runs from the temporary folder with the same arguments and decides on its own.
  std::string logs;
  for (int i = 0; i < 600 && logs.find("latest version") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    logs = SetupLogText();
  }
  EXPECT_THAT(logs, HasSubstr("app_launched_from_install_dir=false"));
  EXPECT_THAT(logs, HasSubstr("latest version"));
}

TEST_F(ProgramEntry, AFailureBeforeTheActionEndsWithExitCode1) {
  winhost::InjectFault({.operation = "CreateMutexW", .code = 5});
  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.log, HasSubstr("failed to start installer. error=couldn't create mutex"));
}

TEST_F(ProgramEntry, TheLogLevelComesFromTheEnvironment) {
  winhost::SetOsVersionInfo({.major = 6, .minor = 1, .build = 7601});  // a short run with debug, info and warn lines
  struct Row {
    const char* value;
    bool debug, info, warn;
  };
  for (const Row& row : {Row{"", false, true, true}, Row{"TRACE", true, true, true}, Row{"Debug", true, true, true},
                         Row{"info", false, true, true}, Row{"WARN", false, false, true}, Row{"error", false, false, false},
                         Row{"warning", false, true, true}, Row{"critical", false, true, true}}) {
    SCOPED_TRACE(row.value);
    const auto log = Run({"--silent"}, {{"BREVION_LOG_LEVEL", row.value}}).log;
    EXPECT_EQ(log.find("[debug]") != std::string::npos, row.debug);
    EXPECT_EQ(log.find("next_action=UnsupportedOS") != std::string::npos, row.info);
    EXPECT_EQ(log.find("unsupported os") != std::string::npos, row.warn);
  }
}

}  // namespace
}  // namespace Scenarios
