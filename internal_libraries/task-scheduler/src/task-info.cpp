/*
 * Reads a named task's state and its last and next run times on a worker thread. The result is a
 * MachineRead that is present, absent, or unreadable with a Windows code.
 */
#include <cstdint>
#include <memory>
#include <optional>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "task-scheduler/task-scheduler.h"
#include "worker.h"

namespace TaskSchedulerWrapper {
namespace {

// The Win32 code a FACILITY_WIN32 result carries ("not found" among them); any other result as it is.
std::int64_t WindowsCode(winhost::HRESULT result) {
  const auto value = static_cast<std::uint32_t>(result);
  // 0x80070002 gives 2 and 0x80070005 gives 5, while E_FAIL (0x80004005) stays whole.
  if ((value & 0xFFFF0000u) == 0x80070000u) return value & 0xFFFFu;
  return value;
}

std::optional<TaskInfo> Read(const std::wstring& name) {
  LOG_DEBUG("creating task scheduler");
  auto service = GetTaskService();
  auto folder = GetRootTaskFolder(service.Get());

  LOG_DEBUG("creating task");
  winhost::ComPtr<winhost::IRegisteredTask> task;
  winhost::ComBstr task_name(name);
  CheckComError(folder->GetTask(task_name.Get(), task.Put()), "failed to get task");
  // A lookup that succeeds but returns no task also counts as absent.
  if (!task) {
    LOG_DEBUG("task not found");
    return std::nullopt;
  }
  winhost::TASK_STATE state = winhost::TASK_STATE_UNKNOWN;
  CheckComError(task->get_State(&state), "failed to get Task State");
  // A running task reports neither run time.
  if (state == winhost::TASK_STATE_RUNNING) return TaskInfo{};

  winhost::DATE last_run = 0;
  // A failed read leaves 0, which DateToTime turns into no time.
  if (winhost::FAILED(task->get_LastRunTime(&last_run))) LOG_ERROR("failed to get last run time");
  winhost::DATE next_run = 0;
  if (winhost::FAILED(task->get_NextRunTime(&next_run))) LOG_ERROR("failed to get next run time");
  return TaskInfo{DateToTime(last_run), DateToTime(next_run)};
}

}  // namespace

MachineRead<TaskInfo> GetTaskInfo(const std::wstring& name) {
  // Shared so that the result slot outlives a caller whose wait was interrupted.
  auto result = std::make_shared<std::optional<TaskInfo>>();
  try {
    RunOnWorker("failed to get task info. error={}", [name, result] {
      LOG_DEBUG("initialize COM");
      CheckComError(winhost::CoInitializeEx(nullptr, winhost::COINIT_APARTMENTTHREADED), "failed to initialize COM");
      *result = Read(name);
      winhost::CoUninitialize();
    });
  } catch (const WorkerFailure& failure) {
    // The tests show a not-found code reading as absent and any other code as unreadable.
    return MachineRead<TaskInfo>::Failed(WindowsCode(failure.result()), "scheduled task " + WStringToString(name));
  }
  if (!*result) return MachineRead<TaskInfo>::Absent();
  return MachineRead<TaskInfo>::Present(**result);
}

}  // namespace TaskSchedulerWrapper
