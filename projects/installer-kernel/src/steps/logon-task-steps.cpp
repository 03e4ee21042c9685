// The log-on task that starts the installed application minimized whenever a user logs on.
// Failures are only logged: the application simply does not start by itself.
#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "brand/names.h"
#include "common_helpers/text.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/lasting-log.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "task-scheduler/task-scheduler.h"

namespace InstallerKernel {
namespace fs = std::filesystem;

bool BaseAction::CreateAppStartupScheduledTask(const fs::path& app_version_install_dir) {
  try {
    LOG_DEBUG("app_version_install_dir={}", PathToUtf8(app_version_install_dir));
    TaskSchedulerWrapper::Settings settings;
    settings.start_when_available = true;
    // One task, replaced in one registration: deleted first, a failed registration would leave none.
    settings.delete_existing_first = false;
    TaskSchedulerWrapper::Triggers triggers;
    triggers.push_back(std::make_unique<TaskSchedulerWrapper::LogOnTrigger>(0));
    const fs::path desktop_file_path = GetDesktopAppPath(app_version_install_dir);
    LOG_DEBUG("desktop_file_path={}", PathToUtf8(desktop_file_path));
    TaskSchedulerWrapper::RegisterTask(FullProductName(), desktop_file_path, L"--initial-window-state=minimized",
                                       settings, triggers);
    return true;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to register task. error={}", error.what());
  }
  return false;
}

bool BaseAction::RemoveAppStartupScheduledTask() {
  LOG_DEBUG("");
  // The uninstall has let go of its log by now: what it leaves must be told where it lasts.
  const std::string task = WStringToString(FullProductName());
  try {
    if (GetTaskInfo().Decided()) TaskSchedulerWrapper::DeleteTask(FullProductName());
    return true;
  } catch (const UnreadableMachineState& error) {
    LogLastingError(fmt::format("scheduled task left. task={}. error={}", task, error.what()));
  } catch (const std::exception& error) {
    LogLastingError(fmt::format("failed to remove scheduled task. task={}. error={}", task, error.what()));
  }
  return false;
}

MachineRead<TaskSchedulerWrapper::TaskInfo> BaseAction::GetTaskInfo() {
  LOG_DEBUG("");
  auto task = TaskSchedulerWrapper::GetTaskInfo(FullProductName());
  if (task.IsAbsent()) LOG_DEBUG("no task info");
  return task;
}

}  // namespace InstallerKernel
