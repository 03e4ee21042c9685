/*
 * Emulates the COM Task Scheduler. A TaskService must be connected before GetFolder or NewTask,
 * and only the root folder "\" exists. NewTask gives a TaskDefinition owning a shared
 * ScheduledTaskDefinition. The settings, trigger, action and principal objects each hold that same
 * shared_ptr and write straight into it. TaskFolder normalizes names, checks flags and existence,
 * and stores the data with StoreTask. RegisteredTask reads the stored task by name on each call,
 * and most entry points check a fault rule first.
 */
#include "winhost/task-scheduler.h"

#include <memory>

#include "com-classes.h"
#include "task-store.h"
#include "winhost/faults.h"
#include "winhost/text.h"

namespace winhost {
namespace {

using Definition = std::shared_ptr<ScheduledTaskDefinition>;

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const HRESULT kInvalidName = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
const HRESULT kNotConnected = HRESULT_FROM_WIN32(ERROR_ONLY_IF_CONNECTED);

// A null BSTR gives empty text. The length comes from SysStringLen, so embedded NULs are kept.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }
// Any value other than VARIANT_FALSE counts as true.
bool Flag(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

// The target, usually a task name, is passed as UTF-8 so a rule can match a single task.
std::optional<HRESULT> SchedulerFault(const char* operation, const std::wstring& target = {}) {
  if (auto code = TakeFault(operation, ToUtf8(target))) return static_cast<HRESULT>(*code);
  return std::nullopt;
}

// ---- Settings ----

class IdleSettings : public ComObject<IIdleSettings> {
 public:
  explicit IdleSettings(Definition definition) : definition_(std::move(definition)) {}
  HRESULT put_StopOnIdleEnd(VARIANT_BOOL value) override {
    definition_->stop_on_idle_end = Flag(value);
    return S_OK;
  }

 private:
  Definition definition_;
};

class TaskSettings : public ComObject<ITaskSettings> {
 public:
  explicit TaskSettings(Definition definition) : definition_(std::move(definition)) {}
  HRESULT put_StartWhenAvailable(VARIANT_BOOL value) override {
    definition_->start_when_available = Flag(value);
    return S_OK;
  }
  HRESULT put_MultipleInstances(TASK_INSTANCES_POLICY value) override {
    // Values outside the range from parallel to stop-existing are rejected, leaving the definition
    // unchanged.
    if (value < TASK_INSTANCES_PARALLEL || value > TASK_INSTANCES_STOP_EXISTING) return E_INVALIDARG;
    definition_->multiple_instances = value;
    return S_OK;
  }
  HRESULT put_ExecutionTimeLimit(BSTR value) override {
    // The time limit is stored as given, without parsing.
    definition_->execution_time_limit = Text(value);
    return S_OK;
  }
  HRESULT put_StopIfGoingOnBatteries(VARIANT_BOOL value) override {
    definition_->stop_if_going_on_batteries = Flag(value);
    return S_OK;
  }
  HRESULT put_DisallowStartIfOnBatteries(VARIANT_BOOL value) override {
    definition_->disallow_start_if_on_batteries = Flag(value);
    return S_OK;
  }
  HRESULT put_RunOnlyIfIdle(VARIANT_BOOL value) override {
    definition_->run_only_if_idle = Flag(value);
    return S_OK;
  }
  // The out pointer is cleared before the fault check, so every failure leaves it null. Each call
  // creates a new object over the same definition.
  HRESULT get_IdleSettings(IIdleSettings** settings) override {
    if (!settings) return E_POINTER;
    *settings = nullptr;
    if (auto fault = SchedulerFault("ITaskSettings::get_IdleSettings")) return *fault;
    *settings = new IdleSettings(definition_);
    return S_OK;
  }

 private:
  Definition definition_;
};

// ---- Triggers ----

template <typename Interface>
class TriggerObject : public ComObject<Interface> {
 public:
  // A trigger refers to its entry by index rather than by reference, so growing the triggers
  // vector does not leave it dangling.
  TriggerObject(Definition definition, size_t index) : definition_(std::move(definition)), index_(index) {}
  HRESULT put_StartBoundary(BSTR value) override {
    Get().start_boundary = Text(value);
    return S_OK;
  }

 protected:
  // The index is valid because TriggerCollection::Create appends the entry at this index before
  // returning S_OK.
  ScheduledTaskTrigger& Get() { return definition_->triggers[index_]; }

 private:
  Definition definition_;
  size_t index_;
};

class LogonTrigger : public TriggerObject<ILogonTrigger> {
 public:
  using TriggerObject::TriggerObject;
  HRESULT put_Delay(BSTR value) override {
    Get().delay = Text(value);
    return S_OK;
  }
};

class TimeTrigger : public TriggerObject<ITimeTrigger> {
 public:
  using TriggerObject::TriggerObject;
};

class DailyTrigger : public TriggerObject<IDailyTrigger> {
 public:
  using TriggerObject::TriggerObject;
  HRESULT put_DaysInterval(short value) override {
    // Zero and negative intervals are rejected with E_INVALIDARG.
    if (value < 1) return E_INVALIDARG;
    Get().days_interval = value;
    return S_OK;
  }
};

class WeeklyTrigger : public TriggerObject<IWeeklyTrigger> {
 public:
  using TriggerObject::TriggerObject;
  HRESULT put_WeeksInterval(short value) override {
    if (value < 1) return E_INVALIDARG;
    Get().weeks_interval = value;
    return S_OK;
  }
  HRESULT put_DaysOfWeek(short value) override {
    // The day mask, like the monthly masks below, is stored without checking its bits.
    Get().days_of_week = value;
    return S_OK;
  }
};

class MonthlyTrigger : public TriggerObject<IMonthlyTrigger> {
 public:
  using TriggerObject::TriggerObject;
  HRESULT put_DaysOfMonth(LONG value) override {
    Get().days_of_month = value;
    return S_OK;
  }
  HRESULT put_MonthsOfYear(short value) override {
    Get().months_of_year = value;
    return S_OK;
  }
  HRESULT put_RunOnLastDayOfMonth(VARIANT_BOOL value) override {
    Get().run_on_last_day_of_month = Flag(value);
    return S_OK;
  }
};

class TriggerCollection : public ComObject<ITriggerCollection> {
 public:
  explicit TriggerCollection(Definition definition) : definition_(std::move(definition)) {}
  HRESULT Create(TASK_TRIGGER_TYPE2 type, ITrigger** trigger) override {
    if (!trigger) return E_POINTER;
    *trigger = nullptr;
    if (auto fault = SchedulerFault("ITriggerCollection::Create")) return *fault;
    // The index is the size before the push below, so the new object addresses the entry appended
    // there.
    const size_t index = definition_->triggers.size();
    switch (type) {
      case TASK_TRIGGER_LOGON: *trigger = new LogonTrigger(definition_, index); break;
      case TASK_TRIGGER_TIME: *trigger = new TimeTrigger(definition_, index); break;
      case TASK_TRIGGER_DAILY: *trigger = new DailyTrigger(definition_, index); break;
      case TASK_TRIGGER_WEEKLY: *trigger = new WeeklyTrigger(definition_, index); break;
      case TASK_TRIGGER_MONTHLY: *trigger = new MonthlyTrigger(definition_, index); break;
      // An unsupported type returns before anything is appended, though the out pointer is already
      // null.
      default: return E_INVALIDARG;
    }
    ScheduledTaskTrigger added;
    added.type = type;
    // Daily and weekly intervals start at 1, matching the lower bound the setters enforce.
    if (type == TASK_TRIGGER_DAILY) added.days_interval = 1;
    if (type == TASK_TRIGGER_WEEKLY) added.weeks_interval = 1;
    definition_->triggers.push_back(added);
    return S_OK;
  }

 private:
  Definition definition_;
};

// ---- Actions and principal ----

class ExecAction : public ComObject<IExecAction> {
 public:
  ExecAction(Definition definition, size_t index) : definition_(std::move(definition)), index_(index) {}
  HRESULT put_Path(BSTR value) override {
    definition_->actions[index_].path = Text(value);
    return S_OK;
  }
  HRESULT put_Arguments(BSTR value) override {
    definition_->actions[index_].arguments = Text(value);
    return S_OK;
  }
  HRESULT put_WorkingDirectory(BSTR value) override {
    definition_->actions[index_].working_directory = Text(value);
    return S_OK;
  }

 private:
  Definition definition_;
  size_t index_;
};

class ActionCollection : public ComObject<IActionCollection> {
 public:
  explicit ActionCollection(Definition definition) : definition_(std::move(definition)) {}
  HRESULT Create(TASK_ACTION_TYPE type, IAction** action) override {
    if (!action) return E_POINTER;
    *action = nullptr;
    if (auto fault = SchedulerFault("IActionCollection::Create")) return *fault;
    // The fault rule is checked before the type, and only exec actions are accepted.
    if (type != TASK_ACTION_EXEC) return E_INVALIDARG;
    *action = new ExecAction(definition_, definition_->actions.size());
    definition_->actions.emplace_back();
    return S_OK;
  }

 private:
  Definition definition_;
};

class Principal : public ComObject<IPrincipal> {
 public:
  explicit Principal(Definition definition) : definition_(std::move(definition)) {}
  HRESULT put_RunLevel(TASK_RUNLEVEL_TYPE value) override {
    // Run levels other than LUA and highest are rejected.
    if (value != TASK_RUNLEVEL_LUA && value != TASK_RUNLEVEL_HIGHEST) return E_INVALIDARG;
    definition_->run_level = value;
    return S_OK;
  }

 private:
  Definition definition_;
};

// ---- Definition ----

class TaskDefinition : public ComObject<ITaskDefinition> {
 public:
  // Each NewTask gets a fresh, empty definition.
  TaskDefinition() : definition_(std::make_shared<ScheduledTaskDefinition>()) {}

  HRESULT get_Settings(ITaskSettings** settings) override { return Give("ITaskDefinition::get_Settings", settings); }
  HRESULT get_Triggers(ITriggerCollection** triggers) override {
    return Give("ITaskDefinition::get_Triggers", triggers);
  }
  HRESULT get_Actions(IActionCollection** actions) override { return Give("ITaskDefinition::get_Actions", actions); }
  HRESULT get_Principal(IPrincipal** principal) override { return Give("ITaskDefinition::get_Principal", principal); }

  // TaskFolder reads the collected data from here when it registers the task.
  const ScheduledTaskDefinition& Data() const { return *definition_; }

 private:
  // Selects the object type at compile time from the requested interface; every call builds a new
  // object sharing this definition.
  template <typename Interface>
  HRESULT Give(const char* operation, Interface** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (auto fault = SchedulerFault(operation)) return *fault;
    if constexpr (std::is_same_v<Interface, ITaskSettings>) *out = new TaskSettings(definition_);
    if constexpr (std::is_same_v<Interface, ITriggerCollection>) *out = new TriggerCollection(definition_);
    if constexpr (std::is_same_v<Interface, IActionCollection>) *out = new ActionCollection(definition_);
    if constexpr (std::is_same_v<Interface, IPrincipal>) *out = new Principal(definition_);
    return S_OK;
  }

  Definition definition_;
};

// ---- Registered tasks and the folder ----

class RegisteredTask : public ComObject<IRegisteredTask> {
 public:
  explicit RegisteredTask(std::wstring name) : name_(std::move(name)) {}

  HRESULT get_State(TASK_STATE* state) override {
    // Each getter reads the store again, so later changes show up and a deleted task yields
    // kNotFound.
    return Read("IRegisteredTask::get_State", state, [](const ScheduledTask& task) { return task.state; });
  }
  HRESULT get_LastRunTime(DATE* time) override {
    return Read("IRegisteredTask::get_LastRunTime", time, [](const ScheduledTask& task) { return task.last_run; });
  }
  HRESULT get_NextRunTime(DATE* time) override {
    return Read("IRegisteredTask::get_NextRunTime", time, [](const ScheduledTask& task) { return task.next_run; });
  }

 private:
  // Checks the out pointer and the fault rule for this task's name, then reads one field from the
  // current stored task.
  template <typename T, typename Field>
  HRESULT Read(const char* operation, T* out, Field field) {
    if (!out) return E_POINTER;
    if (auto fault = SchedulerFault(operation, name_)) return *fault;
    auto task = FindScheduledTask(name_);
    if (!task) return kNotFound;
    *out = field(*task);
    return S_OK;
  }

  std::wstring name_;
};

class TaskFolder : public ComObject<ITaskFolder> {
 public:
  HRESULT GetTask(BSTR path, IRegisteredTask** task) override {
    if (!task) return E_POINTER;
    *task = nullptr;
    // A name that fails normalization returns kInvalidName before any fault rule is consulted.
    auto name = NormalizeTaskName(Text(path));
    if (!name) return kInvalidName;
    if (auto fault = SchedulerFault("ITaskFolder::GetTask", *name)) return *fault;  // 0: found nothing
    auto found = FindScheduledTask(*name);
    if (!found) return kNotFound;
    *task = new RegisteredTask(found->name);
    return S_OK;
  }

  HRESULT DeleteTask(BSTR name, LONG /*flags*/) override {
    auto stored = NormalizeTaskName(Text(name));
    if (!stored) return kInvalidName;
    if (auto fault = SchedulerFault("ITaskFolder::DeleteTask", *stored)) return *fault;
    return RemoveTask(*stored) ? S_OK : kNotFound;
  }

  HRESULT RegisterTaskDefinition(BSTR path, ITaskDefinition* definition, LONG flags, VARIANT user_id,
                                 VARIANT /*password*/, TASK_LOGON_TYPE logon_type, VARIANT /*sddl*/,
                                 IRegisteredTask** task) override {
    if (task) *task = nullptr;
    auto name = NormalizeTaskName(Text(path));
    if (!name) return kInvalidName;
    if (!definition) return E_POINTER;
    // Only definitions made by this service's NewTask are accepted; any other implementation gets
    // E_INVALIDARG.
    auto* ours = dynamic_cast<TaskDefinition*>(definition);
    if (!ours) return E_INVALIDARG;
    if (auto fault = SchedulerFault("ITaskFolder::RegisterTaskDefinition", *name)) return *fault;
    const bool create = flags & TASK_CREATE;
    const bool update = flags & TASK_UPDATE;
    // With only TASK_CREATE an existing task gives ERROR_ALREADY_EXISTS. With only TASK_UPDATE a
    // missing task gives kNotFound. With both, either case is stored.
    if (!create && !update) return E_INVALIDARG;
    // Only a BSTR user id is read; every other variant type means no user.
    std::wstring user = user_id.vt == VT_BSTR ? Text(user_id.bstrVal) : std::wstring();
    if (logon_type == TASK_LOGON_GROUP && user.empty()) return E_INVALIDARG;
    // The definition is checked before existence, so an unusable definition fails with
    // E_INVALIDARG whether or not the name exists.
    if (!TaskXmlCanHold(ours->Data(), user)) return E_INVALIDARG;
    const bool exists = FindScheduledTask(*name).has_value();
    if (exists && !update) return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    if (!exists && !create) return kNotFound;
    StoreTask(*name, ours->Data(), user, logon_type);
    if (task) *task = new RegisteredTask(*name);
    return S_OK;
  }
};

class TaskService : public ComObject<ITaskService> {
 public:
  // The arguments are ignored. The connected state belongs to this service object only.
  HRESULT Connect(VARIANT, VARIANT, VARIANT, VARIANT) override {
    if (auto fault = SchedulerFault("ITaskService::Connect")) return *fault;
    connected_ = true;
    return S_OK;
  }

  HRESULT GetFolder(BSTR path, ITaskFolder** folder) override {
    if (!folder) return E_POINTER;
    *folder = nullptr;
    if (!connected_) return kNotConnected;
    if (auto fault = SchedulerFault("ITaskService::GetFolder")) return *fault;
    // Only the exact path "\" is found; any other path, even a subfolder, returns kNotFound.
    if (Text(path) != L"\\") return kNotFound;
    *folder = new TaskFolder();
    return S_OK;
  }

  HRESULT NewTask(DWORD /*flags*/, ITaskDefinition** definition) override {
    if (!definition) return E_POINTER;
    *definition = nullptr;
    if (!connected_) return kNotConnected;
    if (auto fault = SchedulerFault("ITaskService::NewTask")) return *fault;
    *definition = new TaskDefinition();
    return S_OK;
  }

 private:
  bool connected_ = false;
};

}  // namespace

void RegisterTaskSchedulerClass() {
  // Each activation creates a new TaskService, so each caller must Connect its own object.
  // QueryInterface decides which interface is handed back.
  RegisterComClass(CLSID_TaskScheduler, "TaskScheduler", [](const IID& iid, void** object) {
    auto service = MakeComObject<TaskService>();
    return service->QueryInterface(iid, object);
  });
  RegisterInterfaceName(ILogonTrigger::kIid, "ILogonTrigger");
  RegisterInterfaceName(ITimeTrigger::kIid, "ITimeTrigger");
  RegisterInterfaceName(IDailyTrigger::kIid, "IDailyTrigger");
  RegisterInterfaceName(IWeeklyTrigger::kIid, "IWeeklyTrigger");
  RegisterInterfaceName(IMonthlyTrigger::kIid, "IMonthlyTrigger");
  RegisterInterfaceName(IExecAction::kIid, "IExecAction");
  RegisterInterfaceName(ITaskService::kIid, "ITaskService");
}


}  // namespace winhost
