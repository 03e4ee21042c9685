// The log-on task that cannot be looked up (the scheduler refusing, or out of reach) is not taken
// for one that is not there: the update stops with the old version whole and says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "installer-kernel/app-info-holder.h"
#include "scenarios/installation-checks.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/run-program.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct TaskFault {
  const char* name;
  std::string operation;
  std::optional<std::string> target;
  std::int64_t code;
  std::string reason;  // as the log gives it
  friend void PrintTo(const TaskFault& row, std::ostream* out) { *out << row.name; }
};

std::string RowName(const ::testing::TestParamInfo<TaskFault>& info) { return info.param.name; }

class UpdateWithUnreadableTask : public SilentRunScenario, public ::testing::WithParamInterface<TaskFault> {};

// Registering the new task may work or not: either way the update cannot tell how to put the
// task back, and an old task it cannot see may lead into the old folder.
TEST_P(UpdateWithUnreadableTask, KeepsTheOldVersionWholeAndTheNextRunUpdates) {
  const TaskFault& row = GetParam();
  const auto installation = SeedInstalledProduct({.version = "10.3.0.2", .setup_copy = true});
  winhost::InjectFault({.operation = row.operation, .target = row.target, .code = row.code});

  const auto failed = Run({"--silent"});
  EXPECT_EQ(failed.exit_code, 1) << failed.log;
  EXPECT_THAT(failed.log, HasSubstr(row.reason));
  auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "10.3.0.2");
  EXPECT_TRUE(fs::is_regular_file(installation.version_dir / "Gearwise.exe"));
  EXPECT_THAT(BrokenLinks(), IsEmpty());
  const auto programs = ItemPrograms();
  EXPECT_TRUE(programs.contains("log-on task"));
  for (const auto& [item, program] : programs) {
    EXPECT_EQ(program.parent_path().lexically_normal(), installation.version_dir.lexically_normal()) << item;
  }

  winhost::ClearFaults();
  const auto updated = Run({"--silent"});
  ASSERT_EQ(updated.exit_code, 0) << updated.log;
  record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, kNewVersion);
  EXPECT_FALSE(fs::exists(installation.version_dir));
  EXPECT_EQ(ItemPrograms()["log-on task"].parent_path().lexically_normal(),
            (installation.install_dir / kNewVersion).lexically_normal());
}

INSTANTIATE_TEST_SUITE_P(
    Items, UpdateWithUnreadableTask,
    ::testing::Values(TaskFault{"LookUpRefused", "ITaskFolder::GetTask", std::nullopt, winhost::E_ACCESSDENIED,
                                "scheduled task Quenmark Gearwise can't be read. error=5"},
                      TaskFault{"SchedulerOutOfReach", "CoCreateInstance", "TaskScheduler", winhost::E_ACCESSDENIED,
                                "scheduled task Quenmark Gearwise can't be read. error=5"}),
    RowName);

}  // namespace
}  // namespace Scenarios
