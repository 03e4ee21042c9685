/*
 * Registers a scheduled task that runs an executable under the users group at the highest run
 * level. RegisterTask copies the triggers into plain TriggerCopy values and then runs Register on
 * a worker thread with COM initialized. Register builds a fresh definition in this order:
 * settings, one trigger per copy through AddTrigger, one exec action, the principal. It then
 * registers the definition in the root folder. Time triggers take their start boundary as local
 * time, and weekly or monthly ones take their day from the start time.
 */
#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <fmt/format.h>

#include <stdexcept>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "task-scheduler/task-scheduler.h"
#include "worker.h"

namespace TaskSchedulerWrapper {
namespace {

using winhost::ComBstr;
using winhost::ComPtr;
using winhost::ComVariant;

// Start times count 100-nanosecond ticks since 1970, so ten million of them make one second.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// The worker's own copy of a trigger: the caller's list may be gone when an interrupted caller
// leaves the worker running.
struct TriggerCopy {
  // 0 marks a log-on trigger, 1 a time trigger, and -1 a trigger that matched neither; AddTrigger
  // adds nothing for -1.
  std::int32_t kind = -1;
  std::int64_t delay = 0;
  std::int64_t start_time = 0;
  std::optional<TimeTrigger::Repetition> repetition;
};

std::vector<TriggerCopy> CopyTriggers(const Triggers& triggers) {
  std::vector<TriggerCopy> copies;
  for (const auto& trigger : triggers) {
    if (!trigger) continue;
    TriggerCopy copy;
    // The kind and the dynamic type must both agree: a trigger whose kind says log-on but which is
    // not a LogOnTrigger keeps kind -1.
    if (auto logon = dynamic_cast<const LogOnTrigger*>(trigger.get()); logon && trigger->kind == 0) {
      copy.kind = 0;
      copy.delay = logon->delay;
    } else if (auto time = dynamic_cast<const TimeTrigger*>(trigger.get()); time && trigger->kind == 1) {
      copy.kind = 1;
      copy.start_time = time->start_time;
      copy.repetition = time->repetition;
    }
    copies.push_back(copy);
  }
  return copies;
}

// Rounds toward negative infinity, unlike plain division. FloorDiv(-7, 2) gives -3 - 1 = -4, so a
// start time before 1970 falls in the earlier second and day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

winhost::VARIANT_BOOL Bool(bool value) { return value ? winhost::VARIANT_TRUE : winhost::VARIANT_FALSE; }

boost::posix_time::ptime LocalTime(std::int64_t start_time) {
  using namespace boost::posix_time;
  ptime utc = from_time_t(0) + seconds(FloorDiv(start_time, kTicksPerSecond));
  return boost::date_time::c_local_adjustor<ptime>::utc_to_local(utc);
}

// Local time with the seven decimals of the 100-nanosecond clock.
std::wstring StartBoundary(std::int64_t start_time) {
  auto local = LocalTime(start_time);
  auto date = local.date();
  auto time = local.time_of_day();
  // Always 0 to 9,999,999. A start 1,234,567 ticks past a whole second prints as .1234567, and a
  // start time of -1 gives 9,999,999 in the previous second.
  std::int64_t fraction = start_time - FloorDiv(start_time, kTicksPerSecond) * kTicksPerSecond;
  return StringToWString(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:07}", static_cast<int>(date.year()),
                                     static_cast<int>(date.month()), static_cast<int>(date.day()), time.hours(),
                                     time.minutes(), time.seconds(), fraction));
}

// The Sunday-first bit of the start day's weekday, counted in whole UTC days.
short WeekdayBit(std::int64_t start_time) {
  std::int64_t days = FloorDiv(start_time, kTicksPerSecond * kSecondsPerDay);
  // Day 20,799 gives (2 + 7 + 4) % 7 = 6, bit 0x40 for Saturday. The added 7 keeps a negative
  // remainder in range for days before 1970.
  std::int64_t weekday = (days % 7 + 7 + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<short>(1 << weekday);
}

template <typename Interface>
ComPtr<Interface> Query(const ComPtr<winhost::ITrigger>& trigger) {
  ComPtr<Interface> typed;
  CheckComError(trigger.As(typed), "failed to get TaskScheduler task trigger");
  return typed;
}

// Adds at most one scheduler trigger per copy. A log-on copy gets its delay. A time copy's
// repetition picks a one-time, daily, weekly or monthly trigger, which then gets its start
// boundary. An unknown period throws before any trigger is created.
void AddTrigger(winhost::ITriggerCollection* triggers, const TriggerCopy& copy) {
  auto create = [triggers](winhost::TASK_TRIGGER_TYPE2 type) {
    ComPtr<winhost::ITrigger> trigger;
    CheckComError(triggers->Create(type, trigger.Put()), "failed to create TaskScheduler task trigger");
    return trigger;
  };
  if (copy.kind == 0) {
    auto logon = Query<winhost::ILogonTrigger>(create(winhost::TASK_TRIGGER_LOGON));
    // A delay of 90 becomes the duration PT90S.
    ComBstr delay(StringToWString(fmt::format("PT{}S", copy.delay)));
    logon->put_Delay(delay.Get());
    return;
  }
  if (copy.kind != 1) return;
  ComPtr<winhost::ITrigger> trigger;
  if (!copy.repetition) {
    trigger = create(winhost::TASK_TRIGGER_TIME);
  } else if (copy.repetition->period == 0) {
    trigger = create(winhost::TASK_TRIGGER_DAILY);
    // Repetition {3, 0} gives a daily trigger every three days, as the tests check.
    Query<winhost::IDailyTrigger>(trigger)->put_DaysInterval(static_cast<short>(copy.repetition->interval));
  } else if (copy.repetition->period == 1) {
    trigger = create(winhost::TASK_TRIGGER_WEEKLY);
    auto weekly = Query<winhost::IWeeklyTrigger>(trigger);
    weekly->put_WeeksInterval(static_cast<short>(copy.repetition->interval));
    // Only the start day's weekday is set, so the task repeats on that one day every interval
    // weeks.
    weekly->put_DaysOfWeek(WeekdayBit(copy.start_time));
  } else if (copy.repetition->period == 2) {
    trigger = create(winhost::TASK_TRIGGER_MONTHLY);
    auto monthly = Query<winhost::IMonthlyTrigger>(trigger);
    int day = LocalTime(copy.start_time).date().day();
    // Days 29 to 31 all map to the month's last day. Day 28 sets bit 27, 0x08000000.
    if (day > 28) {
      monthly->put_RunOnLastDayOfMonth(winhost::VARIANT_TRUE);
    } else {
      monthly->put_DaysOfMonth(1L << (day - 1));
    }
    // All twelve month bits are set, so the day repeats every month; the repetition interval is
    // not used for monthly triggers.
    monthly->put_MonthsOfYear(0xFFF);
  } else {
    throw std::runtime_error("unsupported repeat interval");
  }
  ComBstr boundary(StartBoundary(copy.start_time));
  trigger->put_StartBoundary(boundary.Get());
}

// Settings, triggers, action and principal are each filled through their own COM object, which is
// released at the end of its block. Registration replaces a task that is still there unless
// delete_existing_first removed it first.
void Register(const std::wstring& name, const std::wstring& executable, const std::wstring& arguments,
              const Settings& settings, const std::vector<TriggerCopy>& triggers) {
  LOG_DEBUG("creating task scheduler");
  auto service = GetTaskService();

  auto folder = GetRootTaskFolder(service.Get());

  ComBstr task_name(name);
  // The result is not checked, and a task removed here stays removed when a later step fails.
  if (settings.delete_existing_first) folder->DeleteTask(task_name.Get(), 0);  // a missing task is no failure

  LOG_DEBUG("creating task");
  ComPtr<winhost::ITaskDefinition> definition;
  CheckComError(service->NewTask(0, definition.Put()), "failed to create new TaskScheduler task");
  service.Reset();

  LOG_DEBUG("updating task settings");
  {
    ComPtr<winhost::ITaskSettings> task_settings;
    CheckComError(definition->get_Settings(task_settings.Put()), "failed to get TaskScheduler task settings");
    task_settings->put_StartWhenAvailable(Bool(settings.start_when_available));
    task_settings->put_MultipleInstances(settings.parallel_instances ? winhost::TASK_INSTANCES_PARALLEL
                                                                     : winhost::TASK_INSTANCES_IGNORE_NEW);
    ComBstr no_limit(L"PT0S");
    task_settings->put_ExecutionTimeLimit(no_limit.Get());
    task_settings->put_StopIfGoingOnBatteries(Bool(settings.stop_if_going_on_batteries));
    task_settings->put_DisallowStartIfOnBatteries(Bool(settings.disallow_start_if_on_batteries));
    task_settings->put_RunOnlyIfIdle(Bool(settings.run_only_if_idle));
    ComPtr<winhost::IIdleSettings> idle;
    CheckComError(task_settings->get_IdleSettings(idle.Put()), "failed to get TaskScheduler task idle settings");
    idle->put_StopOnIdleEnd(Bool(settings.stop_on_idle_end));
  }

  LOG_DEBUG("creating task trigger");
  {
    ComPtr<winhost::ITriggerCollection> collection;
    CheckComError(definition->get_Triggers(collection.Put()), "failed to get TaskScheduler task triggers");
    for (const auto& trigger : triggers) AddTrigger(collection.Get(), trigger);
  }

  LOG_DEBUG("creating task action");
  {
    ComPtr<winhost::IActionCollection> actions;
    CheckComError(definition->get_Actions(actions.Put()), "failed to get TaskScheduler task actions");
    ComPtr<winhost::IAction> action;
    CheckComError(actions->Create(winhost::TASK_ACTION_EXEC, action.Put()), "failed to create TaskScheduler task action");
    actions.Reset();
    ComPtr<winhost::IExecAction> exec;
    CheckComError(action.As(exec), "failed to get TaskScheduler task action");
    // The path is always wrapped in quotes, even when it contains no blank.
    ComBstr path(L"\"" + executable + L"\"");
    ComBstr args(arguments);
    exec->put_Path(path.Get());
    exec->put_Arguments(args.Get());
  }

  {
    ComPtr<winhost::IPrincipal> principal;
    CheckComError(definition->get_Principal(principal.Put()), "failed to get TaskScheduler task principal");
    principal->put_RunLevel(winhost::TASK_RUNLEVEL_HIGHEST);
  }

  const std::wstring group = GetUsersGroupName();
  LOG_DEBUG("registering task");
  ComVariant user(group);
  ComPtr<winhost::IRegisteredTask> registered;
  // The task runs for the users group with no password. The tests show that updating an existing
  // task keeps its creation time.
  CheckComError(folder->RegisterTaskDefinition(task_name.Get(), definition.Get(), winhost::TASK_CREATE_OR_UPDATE,
                                               user.Get(), {}, winhost::TASK_LOGON_GROUP, {}, registered.Put()),
                "failed to register TaskScheduler task");
}

}  // namespace

void RegisterTask(const std::wstring& name, const std::filesystem::path& executable, const std::wstring& arguments,
                  const Settings& settings, const Triggers& triggers) {
  RunOnWorker("failed to register task. error={}",
              [name, executable = PathToWString(executable), arguments, settings, copies = CopyTriggers(triggers)] {
                LOG_INFO("registering scheduler task {}", WStringToString(name));
                LOG_DEBUG("initialize COM");
                CheckComError(winhost::CoInitializeEx(nullptr, winhost::COINIT_APARTMENTTHREADED),
                              "failed to initialize COM");
                Register(name, executable, arguments, settings, copies);
                winhost::CoUninitialize();
              });
}

}  // namespace TaskSchedulerWrapper
