#pragma once
// Scheduled tasks through the Task Scheduler: registration, removal and run information. Every
// operation does its COM work on a new thread of its own and blocks its caller until that ends;
// the wait is an interruption point of the thread library.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common_helpers/machine-read.h"
#include "winhost/task-scheduler.h"

namespace TaskSchedulerWrapper {

struct Settings {
  bool start_when_available = false;
  bool parallel_instances = false;  // else a new start is ignored while one runs
  bool disallow_start_if_on_batteries = false;
  bool stop_if_going_on_batteries = false;
  bool run_only_if_idle = false;
  bool stop_on_idle_end = false;
  bool delete_existing_first = false;  // else an existing task is updated in place
};

struct Trigger {
  virtual ~Trigger() = default;
  // 0 log-on, 1 time.
  std::int32_t kind;

 protected:
  explicit Trigger(std::int32_t trigger_kind) : kind(trigger_kind) {}
};

struct LogOnTrigger : Trigger {
  explicit LogOnTrigger(std::int64_t delay_seconds = 0) : Trigger(0), delay(delay_seconds) {}
  // Seconds after the log-on before the task starts.
  std::int64_t delay;
};

struct TimeTrigger : Trigger {
  struct Repetition {
    std::int32_t interval = 1;
    std::int32_t period = 0;  // 0 daily, 1 weekly, 2 monthly
  };
  explicit TimeTrigger(std::int64_t start, std::optional<Repetition> repeat = std::nullopt)
      : Trigger(1), start_time(start), repetition(repeat) {}
  // 100-nanosecond units since 1970-01-01 00:00 UTC.
  std::int64_t start_time;
  std::optional<Repetition> repetition;
};

using Triggers = std::vector<std::unique_ptr<Trigger>>;

struct TaskInfo {
  // Seconds since 1970-01-01 00:00 UTC; empty when none, unreadable or while the task runs.
  std::optional<std::int64_t> last_run_time;
  std::optional<std::int64_t> next_run_time;
};

// Registers (or replaces) a task in the root folder that runs `executable` with `arguments` for
// the Users group at the highest run level. Throws std::runtime_error
// "failed to register task. error=...".
void RegisterTask(const std::wstring& name, const std::filesystem::path& executable, const std::wstring& arguments,
                  const Settings& settings, const Triggers& triggers);

// Throws std::runtime_error "failed to delete task. error=..." (a missing task included).
void DeleteTask(const std::wstring& name);

// The task's run information. Absent when the scheduler has no task of that name (it answers
// "not found", or finds nothing without failing); unreadable, with the scheduler's code, for any
// other failure of the lookup ("scheduled task <name> can't be read").
MachineRead<TaskInfo> GetTaskInfo(const std::wstring& name);

// A connected scheduler service; throws std::system_error (CheckComError).
winhost::ComPtr<winhost::ITaskService> GetTaskService();

// The root folder ("\\") of a connected service; throws std::system_error (CheckComError).
winhost::ComPtr<winhost::ITaskFolder> GetRootTaskFolder(winhost::ITaskService* service);

// Returns for a success code; otherwise logs "<message>. hres=XXXXXXXX" and throws
// std::system_error with the HRESULT and `message`.
void CheckComError(winhost::HRESULT result, const std::string& message);

// The local "DOMAIN\name" of the built-in Users group; "BUILTIN\Users" when it cannot be looked up.
std::wstring GetUsersGroupName();

// An OLE date (local calendar time) as seconds since 1970; empty for 0 or an unreadable date.
std::optional<std::int64_t> DateToTime(double date);

}  // namespace TaskSchedulerWrapper
