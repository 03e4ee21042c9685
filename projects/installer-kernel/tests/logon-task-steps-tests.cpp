/*
 * Drives BaseAction's log-on task methods against the host root's task scheduler and reads back
 * the task's stored XML. Each test gets a fresh root, a log capture, and a BaseAction built on a
 * default ActionContext. Creating the task a second time replaces it. Removing returns false only
 * when the delete fails, and a missing task counts as removed. Injected scheduler faults show that
 * failures are logged and not thrown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common_helpers/text.h"
#include "installer-kernel/base-action.h"
#include "logging/testing/log-capture.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/task-scheduler.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

class LogOnTask : public ::testing::Test {
 protected:
  // The task as the scheduler keeps it, in its XML file under Windows\System32\Tasks.
  static std::string TaskXml() { return winhost::testing::ReadTextFile(winhost::ScheduledTaskXmlPath(L"Quenmark Gearwise")); }

  // Declared first, so the host root exists before the action and the paths that use it.
  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
  ActionContext context_;
  // context_ is declared before action_, so it is built before the action receives it.
  BaseAction action_{context_};
  const fs::path install_dir_ = root_.path() / "Program Files" / "Quenmark" / "Gearwise";
};

TEST_F(LogOnTask, RegisteredForEveryUserAtLogOnAndReplacedByTheNextVersion) {
  action_.CreateAppStartupScheduledTask(install_dir_ / "11.0.1.1");
  // The second call, for a newer version, replaces the task instead of adding one.
  action_.CreateAppStartupScheduledTask(install_dir_ / "11.0.1.2");

  EXPECT_EQ(winhost::ListScheduledTasks().size(), 1u);
  const std::string xml = TaskXml();
  for (const std::string& element : std::vector<std::string>{
           "<LogonTrigger>", "<Delay>PT0S</Delay>", "<GroupId>BUILTIN\\Users</GroupId>", "<RunLevel>HighestAvailable</RunLevel>",
        "<StartWhenAvailable>true</StartWhenAvailable>", "<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
        "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>", "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>",
        "<Command>&quot;" + (install_dir_ / "11.0.1.2" / "Gearwise.exe").string() + "&quot;</Command>",
        "<Arguments>--initial-window-state=minimized</Arguments>"}) {
    EXPECT_NE(xml.find(element), std::string::npos) << element << "\n" << xml;
  }
  // No trace of the first version remains anywhere in the XML.
  EXPECT_EQ(xml.find("11.0.1.1"), std::string::npos);
  EXPECT_TRUE(action_.GetTaskInfo().IsPresent());

  EXPECT_TRUE(action_.RemoveAppStartupScheduledTask());
  EXPECT_TRUE(winhost::ListScheduledTasks().empty());
  // Removal also deletes the task's XML file.
  EXPECT_FALSE(fs::exists(winhost::ScheduledTaskXmlPath(L"Quenmark Gearwise")));
}

TEST_F(LogOnTask, RemovingAMissingTaskDeletesNothingAndContinues) {
  // Returns true when there is nothing to remove.
  EXPECT_TRUE(action_.RemoveAppStartupScheduledTask());
  EXPECT_TRUE(log_.Contains("debug: no task info"));
  EXPECT_FALSE(log_.Contains("failed to remove scheduled tasks"));
  EXPECT_FALSE(log_.Contains("failed to delete"));
}

TEST_F(LogOnTask, FailuresAreOnlyLogged) {
  winhost::InjectFault({"ITaskFolder::RegisterTaskDefinition", std::nullopt, winhost::E_ACCESSDENIED});
  // The registration failure is caught and logged, not thrown, and no task is left behind.
  action_.CreateAppStartupScheduledTask(install_dir_ / "11.0.1.2");
  EXPECT_TRUE(log_.Contains("error: failed to register task. error=failed to register task."));
  EXPECT_TRUE(winhost::ListScheduledTasks().empty());

  // Clears the faults so the task can be registered again; only then is the delete made to fail.
  winhost::ClearFaults();
  action_.CreateAppStartupScheduledTask(install_dir_ / "11.0.1.2");
  winhost::InjectFault({"ITaskFolder::DeleteTask", std::nullopt, winhost::E_ACCESSDENIED});
  // A failed delete returns false and leaves the task in place.
  EXPECT_FALSE(action_.RemoveAppStartupScheduledTask());
  EXPECT_TRUE(log_.Contains(
      "error: failed to remove scheduled task. task=Quenmark Gearwise. error=failed to delete task."));
  EXPECT_EQ(winhost::ListScheduledTasks().size(), 1u);
}

}  // namespace
}  // namespace InstallerKernel
