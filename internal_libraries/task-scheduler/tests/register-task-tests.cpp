/*
 * Tests task registration against a scoped host root that records scheduled tasks. They cover the
 * log-on task's settings, action and principal, each repetition kind of a time trigger, and an
 * injected failure at each COM step. They also cover the users group name and a caller interrupted
 * while the worker goes on. Each test reads the stored task back and checks the captured log
 * lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "logging/testing/log-capture.h"
#include "task-scheduler/task-scheduler.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace TaskSchedulerWrapper {
namespace {

using ::testing::MatchesRegex;

// As the install steps register the application's log-on task.
const Settings kLogOnSettings{true, false, false, false, false, false, true};
// A program path under the host root that contains blanks.
const std::filesystem::path kExe = "/host/Program Files (x86)/Quenmark/Gearwise/11.0.1.2/Gearwise.exe";
const std::wstring kArguments = L"--initial-window-state=minimized";

// 86,400 seconds times ten million ticks.
constexpr std::int64_t kTicksPerDay = 864'000'000'000;
constexpr std::int64_t kNoon = kTicksPerDay / 2;
// 2026-12-12, a Saturday, as days since 1970.
constexpr std::int64_t kSaturday = 20'799;

// One log-on trigger with the given delay in seconds.
Triggers LogOn(std::int64_t delay) {
  Triggers triggers;
  triggers.push_back(std::make_unique<LogOnTrigger>(delay));
  return triggers;
}

// One time trigger; a null repetition means a single run.
Triggers Time(std::int64_t start, std::optional<TimeTrigger::Repetition> repetition) {
  Triggers triggers;
  triggers.push_back(std::make_unique<TimeTrigger>(start, repetition));
  return triggers;
}

// Records a test failure when the task is missing or has anything other than one trigger.
winhost::ScheduledTaskTrigger OnlyTrigger(const std::wstring& name) {
  auto task = winhost::FindScheduledTask(name);
  EXPECT_TRUE(task);
  EXPECT_EQ(task->definition.triggers.size(), 1u);
  return task->definition.triggers.at(0);
}

// Each test gets a fresh host root and a fresh log capture.
class RegisterTaskTest : public ::testing::Test {
 protected:
  winhost::testing::ScopedHostRoot root;
  Logging::testing::LogCapture log;
};

TEST_F(RegisterTaskTest, NonAsciiTaskNameAndProgramFolderAreKept) {
  // The UTF-8 bytes of the path must reach the action as the same wide character that the task
  // name uses.
  const std::filesystem::path exe = "/host/Users/J\xC3\xBCrgen/Programme/Gearwise.exe";
  RegisterTask(L"Quenmark Gearwise J\u00fcrgen", exe, kArguments, kLogOnSettings, LogOn(0));

  auto task = winhost::FindScheduledTask(L"Quenmark Gearwise J\u00fcrgen");
  ASSERT_TRUE(task);
  ASSERT_EQ(task->definition.actions.size(), 1u);
  EXPECT_EQ(task->definition.actions[0].path, L"\"/host/Users/J\u00fcrgen/Programme/Gearwise.exe\"");
}

TEST_F(RegisterTaskTest, RegistersTheLogOnTaskForTheUsersGroupElevated) {
  RegisterTask(L"Quenmark Gearwise", kExe, kArguments, kLogOnSettings, LogOn(0));

  auto task = winhost::FindScheduledTask(L"Quenmark Gearwise");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->user_id, L"BUILTIN\\Users");
  EXPECT_EQ(task->logon_type, winhost::TASK_LOGON_GROUP);
  const auto& d = task->definition;
  EXPECT_TRUE(d.start_when_available);
  EXPECT_EQ(d.multiple_instances, winhost::TASK_INSTANCES_IGNORE_NEW);
  EXPECT_EQ(d.execution_time_limit, L"PT0S");
  EXPECT_FALSE(d.disallow_start_if_on_batteries);
  EXPECT_FALSE(d.stop_if_going_on_batteries);
  EXPECT_FALSE(d.run_only_if_idle);
  EXPECT_FALSE(d.stop_on_idle_end);
  EXPECT_EQ(d.run_level, winhost::TASK_RUNLEVEL_HIGHEST);
  ASSERT_EQ(d.actions.size(), 1u);
  EXPECT_EQ(d.actions[0].path, L"\"" + winhost::FromPath(kExe) + L"\"");
  EXPECT_EQ(d.actions[0].arguments, kArguments);
  EXPECT_EQ(d.actions[0].working_directory, L"");
  ASSERT_EQ(d.triggers.size(), 1u);
  EXPECT_EQ(d.triggers[0].type, winhost::TASK_TRIGGER_LOGON);
  EXPECT_EQ(d.triggers[0].delay, L"PT0S");
  EXPECT_TRUE(std::filesystem::exists(winhost::ScheduledTaskXmlPath(L"Quenmark Gearwise")));
  EXPECT_TRUE(log.Has("info: registering scheduler task Quenmark Gearwise"));
  EXPECT_TRUE(log.Has("debug: registering task"));
  // The COM work ran on a thread of its own.
  EXPECT_EQ(winhost::GetComApartmentState().count, 0);
}

TEST_F(RegisterTaskTest, SettingsFlagsReachTheScheduler) {
  // Every flag is flipped from kLogOnSettings, with a 90-second log-on delay.
  RegisterTask(L"T", "a.exe", L"", {false, true, true, true, true, true, false}, LogOn(90));
  const auto d = winhost::FindScheduledTask(L"T")->definition;
  EXPECT_FALSE(d.start_when_available);
  EXPECT_EQ(d.multiple_instances, winhost::TASK_INSTANCES_PARALLEL);
  EXPECT_TRUE(d.disallow_start_if_on_batteries);
  EXPECT_TRUE(d.stop_if_going_on_batteries);
  EXPECT_TRUE(d.run_only_if_idle);
  EXPECT_TRUE(d.stop_on_idle_end);
  EXPECT_EQ(d.triggers[0].delay, L"PT90S");
  EXPECT_EQ(d.actions[0].path, L"\"a.exe\"");  // quoted even without a blank
}

// With delete_existing_first the task is recreated with a later creation time. Without it, the
// same task is updated and keeps its creation time.
TEST_F(RegisterTaskTest, RegisteringAgainUpdatesOrRecreatesTheTask) {
  RegisterTask(L"T", kExe, kArguments, kLogOnSettings, LogOn(0));
  auto first = winhost::FindScheduledTask(L"T")->creation;
  Settings update = kLogOnSettings;
  update.delete_existing_first = false;
  RegisterTask(L"T", kExe, L"--other", update, LogOn(0));
  EXPECT_EQ(winhost::FindScheduledTask(L"T")->creation, first);
  EXPECT_EQ(winhost::FindScheduledTask(L"T")->definition.actions[0].arguments, L"--other");
  RegisterTask(L"T", kExe, kArguments, kLogOnSettings, LogOn(0));
  EXPECT_GT(winhost::FindScheduledTask(L"T")->creation, first);
}

TEST_F(RegisterTaskTest, TimeTriggersFollowTheirRepetition) {
  // 20,799 days plus noon plus 1,234,567 ticks. The fraction prints as .1234567, and the date may
  // be the 11th to the 13th depending on the local zone.
  const std::int64_t saturday_noon = kSaturday * kTicksPerDay + kNoon + 1'234'567;
  RegisterTask(L"Once", kExe, L"", kLogOnSettings, Time(saturday_noon, std::nullopt));
  auto once = OnlyTrigger(L"Once");
  EXPECT_EQ(once.type, winhost::TASK_TRIGGER_TIME);
  EXPECT_THAT(winhost::ToUtf8(once.start_boundary), MatchesRegex("2026-12-1[123]T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.1234567"));

  RegisterTask(L"Daily", kExe, L"", kLogOnSettings, Time(saturday_noon, TimeTrigger::Repetition{3, 0}));
  EXPECT_EQ(OnlyTrigger(L"Daily").type, winhost::TASK_TRIGGER_DAILY);
  EXPECT_EQ(OnlyTrigger(L"Daily").days_interval, 3);
  // A daily trigger gets the same boundary as a one-time run from the same start.
  EXPECT_EQ(OnlyTrigger(L"Daily").start_boundary, once.start_boundary);

  // Day 20,799 gives weekday 6, bit 0x40; one day later wraps to Sunday, bit 0x01.
  RegisterTask(L"Saturday", kExe, L"", kLogOnSettings, Time(saturday_noon, TimeTrigger::Repetition{2, 1}));
  EXPECT_EQ(OnlyTrigger(L"Saturday").days_of_week, 0x40);
  EXPECT_EQ(OnlyTrigger(L"Saturday").weeks_interval, 2);
  RegisterTask(L"Sunday", kExe, L"", kLogOnSettings, Time(saturday_noon + kTicksPerDay, TimeTrigger::Repetition{1, 1}));
  EXPECT_EQ(OnlyTrigger(L"Sunday").days_of_week, 0x01);

  // 2026-12-28 and 2026-12-30 at noon, the 28th and 30th in any time zone within eleven hours.
  RegisterTask(L"On28", kExe, L"", kLogOnSettings, Time(saturday_noon + 16 * kTicksPerDay, TimeTrigger::Repetition{1, 2}));
  // The 28th sets bit 27, and months_of_year carries all twelve month bits.
  EXPECT_EQ(OnlyTrigger(L"On28").days_of_month, 0x08000000);
  EXPECT_FALSE(OnlyTrigger(L"On28").run_on_last_day_of_month);
  EXPECT_EQ(OnlyTrigger(L"On28").months_of_year, 0xFFF);
  RegisterTask(L"On30", kExe, L"", kLogOnSettings, Time(saturday_noon + 18 * kTicksPerDay, TimeTrigger::Repetition{1, 2}));
  // The 30th sets no day bit and runs on the month's last day instead.
  EXPECT_EQ(OnlyTrigger(L"On30").days_of_month, 0);
  EXPECT_TRUE(OnlyTrigger(L"On30").run_on_last_day_of_month);

  try {
    // Period 3 is not supported, so the worker's error reaches the caller and nothing is
    // registered.
    RegisterTask(L"Yearly", kExe, L"", kLogOnSettings, Time(saturday_noon, TimeTrigger::Repetition{1, 3}));
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to register task. error=unsupported repeat interval");
  }
  EXPECT_FALSE(winhost::FindScheduledTask(L"Yearly"));
}

// One COM step to fail: the operation name, an optional target that narrows it, and the message
// its failure is logged with.
struct FailingStep {
  const char* operation;
  const char* target;
  const char* message;
};
// Names each parameter by its message in the test output.
void PrintTo(const FailingStep& step, std::ostream* out) { *out << step.message; }

class RegisterTaskFailure : public RegisterTaskTest, public ::testing::WithParamInterface<FailingStep> {};

// A first registration succeeds. One injected access-denied failure at the step must then surface
// as that step's message followed by the code's system text, both in the thrown error and in the
// log.
TEST_P(RegisterTaskFailure, EveryStepFailsTheSameWay) {
  const auto& step = GetParam();
  const auto denied = static_cast<winhost::HRESULT>(0x80070005);
  RegisterTask(L"T", kExe, kArguments, kLogOnSettings, LogOn(0));
  // The target is passed only when the step names one.
  winhost::InjectFault({step.operation, step.target ? std::optional<std::string>(step.target) : std::nullopt, denied, 1});
  const std::string failure = std::string(step.message) + ": " + winhost::FormatMessage(denied);
  try {
    RegisterTask(L"T", kExe, kArguments, kLogOnSettings, LogOn(0));
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "failed to register task. error=" + failure);
  }
  // The step's own log line carries the code in hex after the message.
  EXPECT_TRUE(log.Has(std::string("error: ") + step.message + ". hres=80070005"));
  EXPECT_TRUE(log.Has("error: failed to register task. error=" + failure));
  // Deleted before the failing step, the old task stays deleted.
  bool deleted_first = std::string(step.operation).find("Connect") == std::string::npos &&
                       std::string(step.operation).find("GetFolder") == std::string::npos &&
                       std::string(step.operation) != "CoInitializeEx" && std::string(step.operation) != "CoCreateInstance";
  EXPECT_EQ(winhost::FindScheduledTask(L"T").has_value(), !deleted_first);
}

INSTANTIATE_TEST_SUITE_P(
    RegisterTask, RegisterTaskFailure,
    ::testing::Values(
        FailingStep{"CoInitializeEx", nullptr, "failed to initialize COM"},
        FailingStep{"CoCreateInstance", "TaskScheduler", "failed to create TaskScheduler instance"},
        FailingStep{"ITaskService::Connect", nullptr, "failed to connect to TaskScheduler"},
        FailingStep{"ITaskService::GetFolder", nullptr, "failed to get TaskScheduler folder"},
        FailingStep{"ITaskService::NewTask", nullptr, "failed to create new TaskScheduler task"},
        FailingStep{"ITaskDefinition::get_Settings", nullptr, "failed to get TaskScheduler task settings"},
        FailingStep{"ITaskSettings::get_IdleSettings", nullptr, "failed to get TaskScheduler task idle settings"},
        FailingStep{"ITaskDefinition::get_Triggers", nullptr, "failed to get TaskScheduler task triggers"},
        FailingStep{"ITriggerCollection::Create", nullptr, "failed to create TaskScheduler task trigger"},
        FailingStep{"QueryInterface", "ILogonTrigger", "failed to get TaskScheduler task trigger"},
        FailingStep{"ITaskDefinition::get_Actions", nullptr, "failed to get TaskScheduler task actions"},
        FailingStep{"IActionCollection::Create", nullptr, "failed to create TaskScheduler task action"},
        FailingStep{"QueryInterface", "IExecAction", "failed to get TaskScheduler task action"},
        FailingStep{"ITaskDefinition::get_Principal", nullptr, "failed to get TaskScheduler task principal"},
        FailingStep{"ITaskFolder::RegisterTaskDefinition", nullptr, "failed to register TaskScheduler task"}));

TEST_F(RegisterTaskTest, TheGroupGoesByItsLocalNameOrElseBuiltinUsers) {
  winhost::SetProfileValue("group_name.S-1-5-32-545", "Benutzer");
  EXPECT_EQ(GetUsersGroupName(), L"BUILTIN\\Benutzer");
  RegisterTask(L"T", kExe, kArguments, kLogOnSettings, LogOn(0));
  EXPECT_EQ(winhost::FindScheduledTask(L"T")->user_id, L"BUILTIN\\Benutzer");
  winhost::InjectFault({"LookupAccountSidW", std::nullopt, 1332, -1});
  RegisterTask(L"T", kExe, kArguments, kLogOnSettings, LogOn(0));
  EXPECT_EQ(winhost::FindScheduledTask(L"T")->user_id, L"BUILTIN\\Users");
}

// An interrupted caller leaves at once; the worker finishes with its own copies of the arguments.
TEST(RegisterTaskInterruption, TheWorkerOutlivesAnInterruptedCaller) {
  winhost::testing::ScopedHostRoot root;
  std::atomic<bool> interrupted{false};
  std::atomic<bool> go{false};
  boost::thread caller([&] {
    while (!go) std::this_thread::yield();
    std::wstring name = L"Interrupted";
    try {
      RegisterTask(name, kExe, kArguments, kLogOnSettings, LogOn(0));
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  // The interrupt is requested before the caller starts, so its wait on the worker raises
  // thread_interrupted at once while the detached worker goes on.
  caller.interrupt();
  go = true;
  caller.join();
  EXPECT_TRUE(interrupted);
  // Polls every 10 ms for up to 120 seconds, because a detached worker cannot be joined.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       !winhost::FindScheduledTask(L"Interrupted") && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(winhost::FindScheduledTask(L"Interrupted"));
  // Let the worker finish its last writes before the host root goes.
  for (int i = 0; i < 500 && !std::filesystem::exists(winhost::ScheduledTaskXmlPath(L"Interrupted")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace TaskSchedulerWrapper
