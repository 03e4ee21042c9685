#pragma once
// The Task Scheduler: its COM objects (service, root folder, definitions with settings, triggers,
// actions and principal, registered tasks) over a task store in the host database. Every task
// registered is also written as Task Scheduler XML to <root>/Windows/System32/Tasks/<name>
// (UTF-8, CR LF) so that a person can read it. Tasks never run on this host; their state and run
// times are what registration and the seeding calls below make them.
//
// Only the root folder "\" exists. Names are compared without regard to case; a leading "\" is
// dropped; a name holding / : * ? " < > | or another "\" is refused with 0x8007007B.
//
// Faults (operation, target): "ITaskService::Connect", "ITaskService::GetFolder",
// "ITaskService::NewTask", "ITaskDefinition::get_Settings", "ITaskSettings::get_IdleSettings",
// "ITaskDefinition::get_Triggers", "ITriggerCollection::Create", "ITaskDefinition::get_Actions",
// "IActionCollection::Create", "ITaskDefinition::get_Principal" (no target);
// "ITaskFolder::RegisterTaskDefinition", "ITaskFolder::DeleteTask", "ITaskFolder::GetTask" (a code of
// 0 answers success without a task), "IRegisteredTask::get_State", "IRegisteredTask::get_LastRunTime",
// "IRegisteredTask::get_NextRunTime" (the task name). With those of winhost/com.h
// ("CoInitializeEx", "CoCreateInstance" with target "TaskScheduler", "QueryInterface" with targets
// "ILogonTrigger", "ITimeTrigger", "IDailyTrigger", "IWeeklyTrigger", "IMonthlyTrigger", "IExecAction")
// every step of a registration can fail.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "winhost/com.h"

namespace winhost {

using TASK_TRIGGER_TYPE2 = int;
constexpr TASK_TRIGGER_TYPE2 TASK_TRIGGER_TIME = 1;
constexpr TASK_TRIGGER_TYPE2 TASK_TRIGGER_DAILY = 2;
constexpr TASK_TRIGGER_TYPE2 TASK_TRIGGER_WEEKLY = 3;
constexpr TASK_TRIGGER_TYPE2 TASK_TRIGGER_MONTHLY = 4;
constexpr TASK_TRIGGER_TYPE2 TASK_TRIGGER_LOGON = 9;

using TASK_ACTION_TYPE = int;
constexpr TASK_ACTION_TYPE TASK_ACTION_EXEC = 0;

using TASK_INSTANCES_POLICY = int;
constexpr TASK_INSTANCES_POLICY TASK_INSTANCES_PARALLEL = 0;
constexpr TASK_INSTANCES_POLICY TASK_INSTANCES_QUEUE = 1;
constexpr TASK_INSTANCES_POLICY TASK_INSTANCES_IGNORE_NEW = 2;
constexpr TASK_INSTANCES_POLICY TASK_INSTANCES_STOP_EXISTING = 3;

using TASK_RUNLEVEL_TYPE = int;
constexpr TASK_RUNLEVEL_TYPE TASK_RUNLEVEL_LUA = 0;
constexpr TASK_RUNLEVEL_TYPE TASK_RUNLEVEL_HIGHEST = 1;

using TASK_LOGON_TYPE = int;
constexpr TASK_LOGON_TYPE TASK_LOGON_NONE = 0;
constexpr TASK_LOGON_TYPE TASK_LOGON_PASSWORD = 1;
constexpr TASK_LOGON_TYPE TASK_LOGON_S4U = 2;
constexpr TASK_LOGON_TYPE TASK_LOGON_INTERACTIVE_TOKEN = 3;
constexpr TASK_LOGON_TYPE TASK_LOGON_GROUP = 4;

using TASK_STATE = int;
constexpr TASK_STATE TASK_STATE_UNKNOWN = 0;
constexpr TASK_STATE TASK_STATE_DISABLED = 1;
constexpr TASK_STATE TASK_STATE_QUEUED = 2;
constexpr TASK_STATE TASK_STATE_READY = 3;
constexpr TASK_STATE TASK_STATE_RUNNING = 4;

// RegisterTaskDefinition flags.
constexpr LONG TASK_CREATE = 0x2;
constexpr LONG TASK_UPDATE = 0x4;
constexpr LONG TASK_CREATE_OR_UPDATE = 0x6;

// {0F87369F-A4E5-4CFC-BD3E-73E6154572DD}
constexpr CLSID CLSID_TaskScheduler{0x0F87369F, 0xA4E5, 0x4CFC, {0xBD, 0x3E, 0x73, 0xE6, 0x15, 0x45, 0x72, 0xDD}};

struct ITaskFolder;
struct ITaskDefinition;
struct ITaskSettings;
struct IIdleSettings;
struct ITriggerCollection;
struct ITrigger;
struct IActionCollection;
struct IAction;
struct IPrincipal;
struct IRegisteredTask;

struct ITaskService : IDispatch {
  // {2FABA4C7-4DA9-4013-9697-20CC3FD40F85}
  static constexpr IID kIid{0x2FABA4C7, 0x4DA9, 0x4013, {0x96, 0x97, 0x20, 0xCC, 0x3F, 0xD4, 0x0F, 0x85}};
  // Only the local computer as the current user: four empty variants.
  virtual HRESULT Connect(VARIANT server, VARIANT user, VARIANT domain, VARIANT password) = 0;
  // "\" only; 0x80070002 for any other folder, 0x800704E3 before Connect.
  virtual HRESULT GetFolder(BSTR path, ITaskFolder** folder) = 0;
  // A new definition with the scheduler's defaults (flags 0); 0x800704E3 before Connect.
  virtual HRESULT NewTask(DWORD flags, ITaskDefinition** definition) = 0;

 protected:
  ~ITaskService() = default;
};

struct ITaskFolder : IDispatch {
  static constexpr IID kIid{0x7A5C0001, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
  // A missing task: 0x80070002.
  virtual HRESULT GetTask(BSTR path, IRegisteredTask** task) = 0;
  // A missing task: 0x80070002.
  virtual HRESULT DeleteTask(BSTR name, LONG flags) = 0;
  // Flags TASK_CREATE (an existing task: 0x800700B7), TASK_UPDATE (a missing one: 0x80070002) or
  // both. TASK_LOGON_GROUP needs the group's name as a BSTR `user_id` (else E_INVALIDARG). A name
  // with a control character is refused (0x8007007B); so is, with E_INVALIDARG, a text of the
  // definition holding one that XML cannot hold (any but tab, line feed and carriage return).
  // An update keeps the task's last run time; `task` may be null.
  virtual HRESULT RegisterTaskDefinition(BSTR path, ITaskDefinition* definition, LONG flags, VARIANT user_id,
                                         VARIANT password, TASK_LOGON_TYPE logon_type, VARIANT sddl,
                                         IRegisteredTask** task) = 0;

 protected:
  ~ITaskFolder() = default;
};

struct ITaskDefinition : IDispatch {
  static constexpr IID kIid{0x7A5C0002, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
  virtual HRESULT get_Settings(ITaskSettings** settings) = 0;
  virtual HRESULT get_Triggers(ITriggerCollection** triggers) = 0;
  virtual HRESULT get_Actions(IActionCollection** actions) = 0;
  virtual HRESULT get_Principal(IPrincipal** principal) = 0;

 protected:
  ~ITaskDefinition() = default;
};

struct ITaskSettings : IDispatch {
  static constexpr IID kIid{0x7A5C0003, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};
  virtual HRESULT put_StartWhenAvailable(VARIANT_BOOL value) = 0;
  virtual HRESULT put_MultipleInstances(TASK_INSTANCES_POLICY value) = 0;
  virtual HRESULT put_ExecutionTimeLimit(BSTR value) = 0;
  virtual HRESULT put_StopIfGoingOnBatteries(VARIANT_BOOL value) = 0;
  virtual HRESULT put_DisallowStartIfOnBatteries(VARIANT_BOOL value) = 0;
  virtual HRESULT put_RunOnlyIfIdle(VARIANT_BOOL value) = 0;
  virtual HRESULT get_IdleSettings(IIdleSettings** settings) = 0;

 protected:
  ~ITaskSettings() = default;
};

struct IIdleSettings : IDispatch {
  static constexpr IID kIid{0x7A5C0004, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}};
  virtual HRESULT put_StopOnIdleEnd(VARIANT_BOOL value) = 0;

 protected:
  ~IIdleSettings() = default;
};

struct ITriggerCollection : IDispatch {
  static constexpr IID kIid{0x7A5C0005, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}};
  // Log-on, time, daily, weekly and monthly triggers; others E_INVALIDARG.
  virtual HRESULT Create(TASK_TRIGGER_TYPE2 type, ITrigger** trigger) = 0;

 protected:
  ~ITriggerCollection() = default;
};

// Interface identities other than ITaskService are the host's own.
// A trigger object answers QueryInterface for its own kind only (ILogonTrigger, ...).
struct ITrigger : IDispatch {
  static constexpr IID kIid{0x7A5C0006, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06}};
  // Local time "YYYY-MM-DDTHH:MM:SS" with optional fraction.
  virtual HRESULT put_StartBoundary(BSTR value) = 0;

 protected:
  ~ITrigger() = default;
};

struct ILogonTrigger : ITrigger {
  static constexpr IID kIid{0x7A5C0007, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07}};
  virtual HRESULT put_Delay(BSTR value) = 0;

 protected:
  ~ILogonTrigger() = default;
};

struct ITimeTrigger : ITrigger {
  static constexpr IID kIid{0x7A5C0008, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08}};

 protected:
  ~ITimeTrigger() = default;
};

struct IDailyTrigger : ITrigger {
  static constexpr IID kIid{0x7A5C0009, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09}};
  virtual HRESULT put_DaysInterval(short value) = 0;

 protected:
  ~IDailyTrigger() = default;
};

struct IWeeklyTrigger : ITrigger {
  static constexpr IID kIid{0x7A5C000A, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}};
  virtual HRESULT put_WeeksInterval(short value) = 0;
  virtual HRESULT put_DaysOfWeek(short value) = 0;

 protected:
  ~IWeeklyTrigger() = default;
};

struct IMonthlyTrigger : ITrigger {
  static constexpr IID kIid{0x7A5C000B, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B}};
  virtual HRESULT put_DaysOfMonth(LONG value) = 0;
  virtual HRESULT put_MonthsOfYear(short value) = 0;
  virtual HRESULT put_RunOnLastDayOfMonth(VARIANT_BOOL value) = 0;

 protected:
  ~IMonthlyTrigger() = default;
};

struct IActionCollection : IDispatch {
  static constexpr IID kIid{0x7A5C000C, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C}};
  // Exec actions only; others E_INVALIDARG.
  virtual HRESULT Create(TASK_ACTION_TYPE type, IAction** action) = 0;

 protected:
  ~IActionCollection() = default;
};

struct IAction : IDispatch {
  static constexpr IID kIid{0x7A5C000D, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D}};

 protected:
  ~IAction() = default;
};

struct IExecAction : IAction {
  static constexpr IID kIid{0x7A5C000E, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E}};
  virtual HRESULT put_Path(BSTR value) = 0;
  virtual HRESULT put_Arguments(BSTR value) = 0;
  virtual HRESULT put_WorkingDirectory(BSTR value) = 0;

 protected:
  ~IExecAction() = default;
};

struct IPrincipal : IDispatch {
  static constexpr IID kIid{0x7A5C000F, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F}};
  virtual HRESULT put_RunLevel(TASK_RUNLEVEL_TYPE value) = 0;

 protected:
  ~IPrincipal() = default;
};

struct IRegisteredTask : IDispatch {
  static constexpr IID kIid{0x7A5C0010, 0x7A5C, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}};
  virtual HRESULT get_State(TASK_STATE* state) = 0;
  // OLE dates (days since 1899-12-30, local time); 0 for none.
  virtual HRESULT get_LastRunTime(DATE* time) = 0;
  virtual HRESULT get_NextRunTime(DATE* time) = 0;

 protected:
  ~IRegisteredTask() = default;
};

// ---- The task store, for tests and the host tool ----

struct ScheduledTaskTrigger {
  TASK_TRIGGER_TYPE2 type = TASK_TRIGGER_LOGON;
  std::wstring start_boundary;
  std::wstring delay;  // log-on triggers
  short days_interval = 0;
  short weeks_interval = 0;
  short days_of_week = 0;
  LONG days_of_month = 0;
  short months_of_year = 0;
  bool run_on_last_day_of_month = false;
};

struct ScheduledTaskAction {
  std::wstring path;
  std::wstring arguments;
  std::wstring working_directory;
};

// A definition as NewTask makes it: the scheduler's defaults.
struct ScheduledTaskDefinition {
  bool start_when_available = false;
  TASK_INSTANCES_POLICY multiple_instances = TASK_INSTANCES_IGNORE_NEW;
  std::wstring execution_time_limit = L"PT72H";
  bool disallow_start_if_on_batteries = true;
  bool stop_if_going_on_batteries = true;
  bool run_only_if_idle = false;
  bool stop_on_idle_end = true;
  std::vector<ScheduledTaskTrigger> triggers;
  std::vector<ScheduledTaskAction> actions;
  TASK_RUNLEVEL_TYPE run_level = TASK_RUNLEVEL_LUA;
};

struct ScheduledTask {
  std::wstring name;
  ScheduledTaskDefinition definition;
  std::wstring user_id;  // the group's name for TASK_LOGON_GROUP
  TASK_LOGON_TYPE logon_type = TASK_LOGON_GROUP;
  TASK_STATE state = TASK_STATE_READY;
  DATE last_run = 0;
  // At registration: the earliest start boundary of a time-based trigger still ahead, else 0.
  DATE next_run = 0;
  // Grows with every creation; an update keeps it.
  std::int64_t creation = 0;
};

std::vector<ScheduledTask> ListScheduledTasks();
std::optional<ScheduledTask> FindScheduledTask(const std::wstring& name);
// Creates or replaces a task as given (its XML too); `creation` is assigned. Throws
// std::invalid_argument for a name or a text the scheduler refuses.
void PutScheduledTask(const ScheduledTask& task);
// Sets what a registered task reports; false when there is no such task.
bool SetScheduledTaskRunInfo(const std::wstring& name, TASK_STATE state, DATE last_run, DATE next_run);
// Where the task's XML lives.
std::filesystem::path ScheduledTaskXmlPath(const std::wstring& name);

// Local calendar time to an OLE date and back to text ("YYYY-MM-DDTHH:MM:SS"), for the tool.
std::optional<DATE> ParseTaskTime(const std::wstring& text);
std::wstring FormatTaskTime(DATE time);

}  // namespace winhost
