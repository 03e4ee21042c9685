/*
 * Exercises the emulated task scheduler through its COM interfaces. The fixture connects an
 * ITaskService and opens the root folder. Definition builds a task with one exec action, and
 * Register, GetTask and Delete go through the folder. Tests then check the stored record through
 * FindScheduledTask, read the XML file at ScheduledTaskXmlPath, and parse that file with Python's
 * ElementTree to confirm that an outside reader sees the same values. Later tests cover refusals,
 * injected faults at each COM step, calendar triggers, the host tool, task time conversion and SID
 * name lookup.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/profile.h"
#include "winhost/sid-lookup.h"
#include "winhost/task-scheduler.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {

using ::testing::HasSubstr;

// The code returned for a missing task or folder.
const HRESULT kNotFound = static_cast<HRESULT>(0x80070002);

// A connected service on a COM-initialised thread, and the root folder.
class TaskSchedulerTest : public ::testing::Test {
 protected:
  // COM must be initialised before CoCreateInstance, and Connect must come before GetFolder, which
  // an unconnected service refuses. A failed ASSERT here stops the test before its body runs.
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, ITaskService::kIid,
                               service.PutVoid()),
              S_OK);
    ASSERT_EQ(service->Connect({}, {}, {}, {}), S_OK);
    ComBstr root_path(L"\\");
    ASSERT_EQ(service->GetFolder(root_path.Get(), folder.Put()), S_OK);
  }
  // The interface pointers are released before CoUninitialize, so no release happens after COM is
  // shut down.
  void TearDown() override {
    folder.Reset();
    service.Reset();
    CoUninitialize();
  }

  // A definition with one exec action and the given triggers set up by `triggers`.
  ComPtr<ITaskDefinition> Definition(const std::wstring& path, const std::wstring& arguments,
                                     const std::function<void(ITriggerCollection*)>& triggers = {}) {
    // EXPECT is used rather than ASSERT because gtest's ASSERT cannot return from a function that
    // returns a value. The results of the setter calls are not checked here.
    ComPtr<ITaskDefinition> definition;
    EXPECT_EQ(service->NewTask(0, definition.Put()), S_OK);
    ComPtr<IActionCollection> actions;
    definition->get_Actions(actions.Put());
    ComPtr<IAction> action;
    actions->Create(TASK_ACTION_EXEC, action.Put());
    ComPtr<IExecAction> exec;
    EXPECT_EQ(action.As(exec), S_OK);
    ComBstr p(path), a(arguments);
    exec->put_Path(p.Get());
    exec->put_Arguments(a.Get());
    // An empty function means the definition gets no triggers at all.
    if (triggers) {
      ComPtr<ITriggerCollection> collection;
      definition->get_Triggers(collection.Put());
      triggers(collection.Get());
    }
    return definition;
  }

  // Registers as a group logon, with the group name passed in the user variant. The default flags
  // create the task or update it.
  HRESULT Register(const std::wstring& name, ITaskDefinition* definition, LONG flags = TASK_CREATE_OR_UPDATE,
                   const std::wstring& group = L"BUILTIN\\Users") {
    ComBstr bstr(name);
    ComVariant user(group);
    ComPtr<IRegisteredTask> task;
    return folder->RegisterTaskDefinition(bstr.Get(), definition, flags, user.Get(), {}, TASK_LOGON_GROUP, {},
                                          task.Put());
  }

  HRESULT GetTask(const std::wstring& name, ComPtr<IRegisteredTask>& task) {
    ComBstr bstr(name);
    return folder->GetTask(bstr.Get(), task.Put());
  }

  HRESULT Delete(const std::wstring& name) {
    ComBstr bstr(name);
    return folder->DeleteTask(bstr.Get(), 0);
  }

  // Reads in binary mode so the file's CRLF line ends reach the substring checks unchanged. A
  // missing file reads as an empty string.
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::ScopedHostRoot root;
  ComPtr<ITaskService> service;
  ComPtr<ITaskFolder> folder;
};

TEST_F(TaskSchedulerTest, RegistersALogOnTaskWithItsSettingsAndWritesItsXml) {
  auto definition = Definition(L"\"C:\\Program Files\\Gearwise\\Gearwise.exe\"", L"--initial-window-state=minimized",
                               [](ITriggerCollection* triggers) {
                                 ComPtr<ITrigger> trigger;
                                 ASSERT_EQ(triggers->Create(TASK_TRIGGER_LOGON, trigger.Put()), S_OK);
                                 ComPtr<ILogonTrigger> logon;
                                 ASSERT_EQ(trigger.As(logon), S_OK);
                                 ComPtr<IDailyTrigger> wrong;
                                 // A logon trigger does not answer for the daily trigger
                                 // interface.
                                 EXPECT_EQ(trigger.As(wrong), E_NOINTERFACE);
                                 ComBstr delay(L"PT0S");
                                 logon->put_Delay(delay.Get());
                               });
  ComPtr<ITaskSettings> settings;
  ASSERT_EQ(definition->get_Settings(settings.Put()), S_OK);
  settings->put_StartWhenAvailable(VARIANT_TRUE);
  settings->put_MultipleInstances(TASK_INSTANCES_IGNORE_NEW);
  ComBstr limit(L"PT0S");
  settings->put_ExecutionTimeLimit(limit.Get());
  settings->put_StopIfGoingOnBatteries(VARIANT_FALSE);
  settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE);
  ComPtr<IIdleSettings> idle;
  ASSERT_EQ(settings->get_IdleSettings(idle.Put()), S_OK);
  idle->put_StopOnIdleEnd(VARIANT_FALSE);
  ComPtr<IPrincipal> principal;
  ASSERT_EQ(definition->get_Principal(principal.Put()), S_OK);
  principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST);

  ASSERT_EQ(Register(L"Quenmark Gearwise", definition.Get()), S_OK);

  // The lookup ignores case, but the stored name keeps the case it was registered with.
  auto task = FindScheduledTask(L"quenmark gearwise");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->name, L"Quenmark Gearwise");
  EXPECT_EQ(task->user_id, L"BUILTIN\\Users");
  EXPECT_EQ(task->state, TASK_STATE_READY);
  EXPECT_EQ(task->last_run, 0);
  EXPECT_EQ(task->next_run, 0);  // a log-on trigger plans no time
  const auto& d = task->definition;
  EXPECT_TRUE(d.start_when_available);
  EXPECT_FALSE(d.stop_if_going_on_batteries);
  EXPECT_FALSE(d.disallow_start_if_on_batteries);
  EXPECT_FALSE(d.stop_on_idle_end);
  EXPECT_EQ(d.execution_time_limit, L"PT0S");
  EXPECT_EQ(d.run_level, TASK_RUNLEVEL_HIGHEST);
  ASSERT_EQ(d.triggers.size(), 1u);
  EXPECT_EQ(d.triggers[0].delay, L"PT0S");
  ASSERT_EQ(d.actions.size(), 1u);
  EXPECT_EQ(d.actions[0].arguments, L"--initial-window-state=minimized");

  auto xml_path = root.path() / "Windows/System32/Tasks/Quenmark Gearwise";
  // The leading backslash is dropped and the given case is kept in the file name.
  EXPECT_EQ(ScheduledTaskXmlPath(L"\\QUENMARK GEARWISE").filename(), "QUENMARK GEARWISE");
  std::string xml = ReadFile(xml_path);
  // The quotes in the path are written as &quot;, and lines end in CRLF.
  EXPECT_THAT(xml, HasSubstr("<Command>&quot;C:\\Program Files\\Gearwise\\Gearwise.exe&quot;</Command>\r\n"));
  EXPECT_THAT(xml, HasSubstr("<GroupId>BUILTIN\\Users</GroupId>"));
  EXPECT_THAT(xml, HasSubstr("<RunLevel>HighestAvailable</RunLevel>"));
  EXPECT_THAT(xml, HasSubstr("<Delay>PT0S</Delay>"));
  // Parsing with Python confirms the file is well-formed XML in the task namespace with the
  // arguments intact. print adds the trailing newline that the expected output includes.
  auto parsed = testing::RunCommand(std::string(PYTHON3_EXE) +
                                    " -c 'import sys, xml.etree.ElementTree as E; "
                                    "ns={\"t\": \"http://schemas.microsoft.com/windows/2004/02/mit/task\"}; "
                                    "r=E.parse(sys.argv[1]).getroot(); "
                                    "print(r.find(\"t:Actions/t:Exec/t:Arguments\", ns).text)' '" +
                                    xml_path.string() + "'");
  EXPECT_EQ(parsed.status, 0);
  EXPECT_EQ(parsed.output, "--initial-window-state=minimized\n");
}

TEST_F(TaskSchedulerTest, UpdateKeepsTheTaskWhileDeleteAndCreateMakesItAnew) {
  ASSERT_EQ(Register(L"T", Definition(L"a.exe", L"").Get()), S_OK);
  auto first = FindScheduledTask(L"T")->creation;
  // A run time is set so the test can show that an update keeps it.
  ASSERT_TRUE(SetScheduledTaskRunInfo(L"T", TASK_STATE_READY, 46000.5, 0));

  // The lower-case "t" updates the existing "T". Creation time, name and last run survive, while
  // the action and the XML file are replaced.
  ASSERT_EQ(Register(L"t", Definition(L"b.exe", L"--x").Get()), S_OK);
  auto updated = FindScheduledTask(L"T");
  EXPECT_EQ(updated->creation, first);
  EXPECT_EQ(updated->name, L"T");
  EXPECT_EQ(updated->last_run, 46000.5);
  EXPECT_EQ(updated->definition.actions[0].path, L"b.exe");
  EXPECT_THAT(ReadFile(ScheduledTaskXmlPath(L"T")), HasSubstr("<Command>b.exe</Command>"));

  EXPECT_EQ(Delete(L"T"), S_OK);
  // Deleting the task removes its XML file, and a second delete reports not found.
  EXPECT_FALSE(std::filesystem::exists(ScheduledTaskXmlPath(L"T")));
  EXPECT_EQ(Delete(L"T"), kNotFound);
  ASSERT_EQ(Register(L"T", Definition(L"a.exe", L"").Get()), S_OK);
  // After deletion and re-creation the task is new: its creation time is later and it has no last
  // run.
  EXPECT_GT(FindScheduledTask(L"T")->creation, first);
  EXPECT_EQ(FindScheduledTask(L"T")->last_run, 0);
}

TEST_F(TaskSchedulerTest, RegistrationRefusesWhatTheSchedulerRefuses) {
  auto definition = Definition(L"a.exe", L"");
  // TASK_UPDATE needs an existing task and TASK_CREATE needs an absent one, and each is refused
  // with its own code otherwise. Flags of 0, an empty group and a null definition are refused as
  // well.
  EXPECT_EQ(Register(L"T", definition.Get(), TASK_UPDATE), kNotFound);
  EXPECT_EQ(Register(L"T", definition.Get(), TASK_CREATE), S_OK);
  EXPECT_EQ(Register(L"T", definition.Get(), TASK_CREATE), static_cast<HRESULT>(0x800700B7));
  EXPECT_EQ(Register(L"T", definition.Get(), TASK_UPDATE), S_OK);
  EXPECT_EQ(Register(L"T", definition.Get(), 0), E_INVALIDARG);
  EXPECT_EQ(Register(L"U", definition.Get(), TASK_CREATE_OR_UPDATE, L""), E_INVALIDARG);
  EXPECT_EQ(Register(L"U", nullptr), E_POINTER);
  // Each of these names gets the same error: an empty name, "..", either path separator, a colon,
  // a question mark and control characters.
  for (const wchar_t* name : {L"", L"..", L"a/b", L"a\\b", L"x:y", L"what?", L"a\x01b", L"a\tb", L"a\rb"}) {
    EXPECT_EQ(Register(name, definition.Get()), static_cast<HRESULT>(0x8007007B)) << ToUtf8(name);
  }
  // Texts that XML cannot hold, even as a reference.
  for (const wchar_t* arguments : {L"a\x01b", L"\x1f", L"a\x0b"}) {
    EXPECT_EQ(Register(L"V", Definition(L"a.exe", arguments).Get()), E_INVALIDARG) << ToUtf8(arguments);
  }
  EXPECT_EQ(Register(L"V", Definition(L"a\x02.exe", L"").Get()), E_INVALIDARG);
  // Only "T" remains after all the refusals, and no file was written for "V".
  EXPECT_EQ(ListScheduledTasks().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(ScheduledTaskXmlPath(L"V")));
}

// What an XML reader finds in the task's file is what was registered, line breaks included.
TEST_F(TaskSchedulerTest, XmlReadersReadBackTheArguments) {
  // The text mixes XML special characters, a CRLF pair, a bare CR, a bare LF, a tab and DEL. XML
  // readers turn raw CR and CRLF into LF, so this round trip holds only if the file writes CR as a
  // character reference.
  const std::wstring arguments = L"--a=\"x & y\" <b>\r\n\tc\rd\ne\x7f";
  ASSERT_EQ(Register(L"Lines", Definition(L"a.exe", arguments).Get()), S_OK);
  auto parsed = testing::RunCommand(std::string(PYTHON3_EXE) +
                                    " -c 'import sys, xml.etree.ElementTree as E; "
                                    "ns={\"t\": \"http://schemas.microsoft.com/windows/2004/02/mit/task\"}; "
                                    "r=E.parse(sys.argv[1]).getroot(); "
                                    "sys.stdout.write(r.find(\"t:Actions/t:Exec/t:Arguments\", ns).text)' '" +
                                    ScheduledTaskXmlPath(L"Lines").string() + "'");
  EXPECT_EQ(parsed.status, 0);
  EXPECT_EQ(parsed.output, ToUtf8(arguments));
}

TEST_F(TaskSchedulerTest, TheServiceAnswersOnlyWhenConnectedAndOnlyForTheRootFolder) {
  ComPtr<ITaskService> fresh;
  ASSERT_EQ(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, ITaskService::kIid, fresh.PutVoid()),
            S_OK);
  ComBstr root_path(L"\\"), other(L"\\Microsoft");
  ComPtr<ITaskFolder> f;
  ComPtr<ITaskDefinition> d;
  // Before Connect, a new service refuses both GetFolder and NewTask with the same code.
  EXPECT_EQ(fresh->GetFolder(root_path.Get(), f.Put()), static_cast<HRESULT>(0x800704E3));
  EXPECT_EQ(fresh->NewTask(0, d.Put()), static_cast<HRESULT>(0x800704E3));
  ASSERT_EQ(fresh->Connect({}, {}, {}, {}), S_OK);
  // Once connected, only the root folder "\" exists.
  EXPECT_EQ(fresh->GetFolder(other.Get(), f.Put()), kNotFound);
  EXPECT_EQ(fresh->GetFolder(root_path.Get(), f.Put()), S_OK);
}

TEST_F(TaskSchedulerTest, RegisteredTasksReportStateAndRunTimes) {
  ComPtr<IRegisteredTask> task;
  EXPECT_EQ(GetTask(L"Missing", task), kNotFound);
  // The failed lookup leaves the output pointer null.
  EXPECT_FALSE(task);
  ASSERT_EQ(Register(L"T", Definition(L"a.exe", L"").Get()), S_OK);
  // A leading backslash is accepted in the name.
  ASSERT_EQ(GetTask(L"\\T", task), S_OK);
  TASK_STATE state = 0;
  DATE last = -1, next = -1;
  EXPECT_EQ(task->get_State(&state), S_OK);
  EXPECT_EQ(state, TASK_STATE_READY);
  EXPECT_EQ(task->get_LastRunTime(&last), S_OK);
  EXPECT_EQ(last, 0);
  // Values set after GetTask show up through the same task object, so its getters read the current
  // record rather than a copy.
  SetScheduledTaskRunInfo(L"T", TASK_STATE_RUNNING, 46000.25, 46001.75);
  task->get_State(&state);
  task->get_LastRunTime(&last);
  task->get_NextRunTime(&next);
  EXPECT_EQ(state, TASK_STATE_RUNNING);
  EXPECT_EQ(last, 46000.25);
  EXPECT_EQ(next, 46001.75);
  EXPECT_FALSE(SetScheduledTaskRunInfo(L"Missing", TASK_STATE_READY, 0, 0));
}

TEST_F(TaskSchedulerTest, FaultsReachEveryStep) {
  ASSERT_EQ(Register(L"T", Definition(L"a.exe", L"").Get()), S_OK);
  ComPtr<IRegisteredTask> task;
  // A fault with code 0 makes GetTask succeed without producing a task, and callers must check for
  // that. The lower-case "t" still matches "T".
  InjectFault({"ITaskFolder::GetTask", std::string("t"), 0, 1});  // success without a task
  EXPECT_EQ(GetTask(L"T", task), S_OK);
  EXPECT_FALSE(task);
  ASSERT_EQ(GetTask(L"T", task), S_OK);
  InjectFault({"IRegisteredTask::get_LastRunTime", std::string("T"), static_cast<std::int64_t>(E_FAIL), 1});
  DATE last = 7;
  // The failing getter leaves its output untouched at 7.
  EXPECT_EQ(task->get_LastRunTime(&last), E_FAIL);
  EXPECT_EQ(last, 7);

  struct Step {
    const char* operation;
    std::function<HRESULT()> call;
  };
  auto definition = Definition(L"a.exe", L"");
  ComPtr<ITaskSettings> settings;
  definition->get_Settings(settings.Put());
  ComPtr<ITriggerCollection> triggers;
  definition->get_Triggers(triggers.Put());
  ComPtr<IActionCollection> actions;
  definition->get_Actions(actions.Put());
  const HRESULT code = static_cast<HRESULT>(0x80070005);
  std::vector<Step> steps = {
      {"ITaskService::Connect", [&] { return service->Connect({}, {}, {}, {}); }},
      {"ITaskService::GetFolder", [&] { ComBstr p(L"\\"); ComPtr<ITaskFolder> f; return service->GetFolder(p.Get(), f.Put()); }},
      {"ITaskService::NewTask", [&] { ComPtr<ITaskDefinition> d; return service->NewTask(0, d.Put()); }},
      {"ITaskDefinition::get_Settings", [&] { ComPtr<ITaskSettings> s; return definition->get_Settings(s.Put()); }},
      {"ITaskSettings::get_IdleSettings", [&] { ComPtr<IIdleSettings> s; return settings->get_IdleSettings(s.Put()); }},
      {"ITaskDefinition::get_Triggers", [&] { ComPtr<ITriggerCollection> t; return definition->get_Triggers(t.Put()); }},
      {"ITriggerCollection::Create", [&] { ComPtr<ITrigger> t; return triggers->Create(TASK_TRIGGER_LOGON, t.Put()); }},
      {"ITaskDefinition::get_Actions", [&] { ComPtr<IActionCollection> a; return definition->get_Actions(a.Put()); }},
      {"IActionCollection::Create", [&] { ComPtr<IAction> a; return actions->Create(TASK_ACTION_EXEC, a.Put()); }},
      {"ITaskDefinition::get_Principal", [&] { ComPtr<IPrincipal> p; return definition->get_Principal(p.Put()); }},
      {"ITaskFolder::RegisterTaskDefinition", [&] { return Register(L"T", definition.Get()); }},
      {"IRegisteredTask::get_State", [&] { TASK_STATE s; return task->get_State(&s); }},
      {"ITaskFolder::DeleteTask", [&] { return Delete(L"T"); }},
  };
  // Each fault fires once, so every step must fail with the injected code and then succeed on its
  // second call. DeleteTask comes last so that "T" is still registered for the steps before it.
  for (const auto& step : steps) {
    InjectFault({step.operation, std::nullopt, code, 1});
    EXPECT_EQ(step.call(), code) << step.operation;
    EXPECT_EQ(step.call(), S_OK) << step.operation;
  }
}

TEST_F(TaskSchedulerTest, CalendarTriggersAreKeptAndPlanTheNextRun) {
  auto definition = Definition(L"a.exe", L"", [](ITriggerCollection* triggers) {
    ComPtr<ITrigger> trigger;
    triggers->Create(TASK_TRIGGER_WEEKLY, trigger.Put());
    ComPtr<IWeeklyTrigger> weekly;
    ASSERT_EQ(trigger.As(weekly), S_OK);
    weekly->put_WeeksInterval(2);
    // As the XML check below shows, 0x41 selects Sunday and Saturday.
    weekly->put_DaysOfWeek(0x41);
    ComBstr later(L"2999-01-04T10:00:00.0000000"), sooner(L"2998-06-30T08:30:00");
    weekly->put_StartBoundary(later.Get());
    // The same ComPtr is reused for each new trigger, so it now holds the monthly trigger.
    triggers->Create(TASK_TRIGGER_MONTHLY, trigger.Put());
    ComPtr<IMonthlyTrigger> monthly;
    ASSERT_EQ(trigger.As(monthly), S_OK);
    monthly->put_RunOnLastDayOfMonth(VARIANT_TRUE);
    // Bit 27 selects day 28. RunOnLastDayOfMonth adds "Last", and 0xFFF covers all twelve months.
    monthly->put_DaysOfMonth(0x08000000);
    monthly->put_MonthsOfYear(0xFFF);
    monthly->put_StartBoundary(sooner.Get());
    triggers->Create(TASK_TRIGGER_TIME, trigger.Put());
    ComBstr past(L"2001-01-01T00:00:00");
    // The one-time trigger is set only through the base ITrigger interface.
    trigger->put_StartBoundary(past.Get());
  });
  ASSERT_EQ(Register(L"Scan", definition.Get()), S_OK);
  auto task = FindScheduledTask(L"Scan");
  ASSERT_EQ(task->definition.triggers.size(), 3u);
  EXPECT_EQ(task->definition.triggers[0].days_of_week, 0x41);
  // The next run is the 2998 monthly start, which comes before the 2999 weekly start. The 2001
  // one-time start has already passed and is not chosen.
  EXPECT_EQ(FormatTaskTime(task->next_run), L"2998-06-30T08:30:00");
  std::string xml = ReadFile(ScheduledTaskXmlPath(L"Scan"));
  // The XML indents with spaces and ends each line in CRLF.
  EXPECT_THAT(xml, HasSubstr("<WeeksInterval>2</WeeksInterval>\r\n        <DaysOfWeek>\r\n          <Sunday />\r\n"
                             "          <Saturday />\r\n"));
  EXPECT_THAT(xml, HasSubstr("<Day>28</Day>\r\n          <Day>Last</Day>"));
  EXPECT_THAT(xml, HasSubstr("<December />"));
  EXPECT_THAT(xml, HasSubstr("<TimeTrigger>\r\n      <StartBoundary>2001-01-01T00:00:00</StartBoundary>"));
}

TEST(TaskTool, AddsSetsAndListsTasks) {
  testing::ScopedHostRoot root;
  std::string tool = std::string(WINHOST_TOOL) + " --root '" + root.path().string() + "' task ";
  // Everything after the executable becomes the arguments, --delay 90 becomes a PT90S logon delay,
  // and --state sets the run state.
  EXPECT_EQ(testing::RunCommand(tool + "add 'Sweepora automatic scan and notifications' 'C:\\S\\SWPNotifications.exe' "
                                       "--scan --delay 90 --state running")
                .status,
            0);
  // An unknown state word fails with status 2, while the unknown task in the later set fails with
  // status 1.
  EXPECT_EQ(testing::RunCommand(tool + "add Other x.exe --state sleeping 2>/dev/null").status, 2);
  // The name given to set ignores case.
  EXPECT_EQ(testing::RunCommand(tool + "set 'SWEEPORA automatic scan and notifications' --state ready "
                                       "--last-run 2026-12-01T08:00:00")
                .status,
            0);
  EXPECT_EQ(testing::RunCommand(tool + "set Missing --state ready 2>/dev/null").status, 1);
  auto task = FindScheduledTask(L"Sweepora automatic scan and notifications");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->definition.actions[0].arguments, L"--scan");
  EXPECT_EQ(task->definition.triggers[0].delay, L"PT90S");
  EXPECT_EQ(task->state, TASK_STATE_READY);
  EXPECT_EQ(testing::RunCommand(tool + "list").output,
            "  Sweepora automatic scan and notifications: ready, last run 2026-12-01T08:00:00, next run none, "
            "for BUILTIN\\Users\n    trigger 9 delay PT90S\n    runs C:\\S\\SWPNotifications.exe --scan\n");
  EXPECT_TRUE(std::filesystem::exists(ScheduledTaskXmlPath(task->name)));
}

TEST(TaskTimes, ParseAndFormatLocalCalendarTimes) {
  // Task times are automation dates: days since 1899-12-30, with the fraction for the time of day,
  // so noon adds 0.5.
  EXPECT_EQ(ParseTaskTime(L"1899-12-30T00:00:00"), 0.0);
  EXPECT_EQ(ParseTaskTime(L"2026-12-10T12:00:00"), 46366.5);
  EXPECT_EQ(FormatTaskTime(46366.5), L"2026-12-10T12:00:00");
  // An impossible month and free text both give an empty result.
  EXPECT_FALSE(ParseTaskTime(L"2026-13-10T12:00:00"));
  EXPECT_FALSE(ParseTaskTime(L"tomorrow"));
}

TEST(SidLookup, NamesBuiltInGroupsByTheMeasureAndReadProtocol) {
  testing::ScopedHostRoot root;
  PSID sid = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-545", &sid));
  DWORD name_length = 0, domain_length = 0;
  SID_NAME_USE use{};
  // The measuring call reports sizes that include the NUL: 6 for "Users" and 8 for "BUILTIN".
  EXPECT_FALSE(LookupAccountSidW(nullptr, sid, nullptr, &name_length, nullptr, &domain_length, &use));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(name_length, 6u);
  EXPECT_EQ(domain_length, 8u);
  std::wstring name(name_length, L'\0'), domain(domain_length, L'\0');
  ASSERT_TRUE(LookupAccountSidW(nullptr, sid, name.data(), &name_length, domain.data(), &domain_length, &use));
  EXPECT_EQ(name.c_str(), std::wstring(L"Users"));
  EXPECT_EQ(domain.c_str(), std::wstring(L"BUILTIN"));
  EXPECT_EQ(use, SidTypeAlias);

  // A profile value overrides the group's name.
  SetProfileValue("group_name.S-1-5-32-545", "Benutzer");
  name_length = domain_length = 20;
  name.assign(20, L'\0');
  domain.assign(20, L'\0');
  ASSERT_TRUE(LookupAccountSidW(nullptr, sid, name.data(), &name_length, domain.data(), &domain_length, &use));
  EXPECT_EQ(name.c_str(), std::wstring(L"Benutzer"));
  // After a successful call the length excludes the NUL: "Benutzer" has 8 letters.
  EXPECT_EQ(name_length, 8u);

  InjectFault({"LookupAccountSidW", std::string("S-1-5-32-545"), 1332, 1});
  EXPECT_FALSE(LookupAccountSidW(nullptr, sid, name.data(), &name_length, domain.data(), &domain_length, &use));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
  // ConvertStringSidToSidW allocates the SID with LocalAlloc, so it is released with LocalFree.
  LocalFree(sid);

  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-9999", &sid));
  // A domain SID with an unknown final sub-authority maps to no name.
  EXPECT_FALSE(LookupAccountSidW(nullptr, sid, nullptr, &name_length, nullptr, &domain_length, &use));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
  LocalFree(sid);
  // Rejected forms: an empty string, a missing or empty sub-authority, a wrong prefix and a
  // non-digit sub-authority.
  for (const wchar_t* bad : {L"", L"S-1-", L"S-1-5-", L"S-1-5--32", L"X-1-5", L"S-1-5-a"}) {
    EXPECT_FALSE(ConvertStringSidToSidW(bad, &sid)) << ToUtf8(bad);
  }
}

}  // namespace
}  // namespace winhost
