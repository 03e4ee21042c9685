/*
 * Tests deletion and lookup on a host root where SetUp registers one log-on task. They cover
 * deleting the task and then a missing one, and COM security faults. They check the present,
 * absent and unreadable outcomes of GetTaskInfo. They also check how run times and OLE dates
 * become seconds in a fixed Central European zone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "common_helpers/text.h"
#include "logging/testing/log-capture.h"
#include "task-scheduler/task-scheduler.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"

namespace TaskSchedulerWrapper {
namespace {

// The not-found code the scheduler gives for a missing task.
const auto kNotFound = static_cast<winhost::HRESULT>(0x80070002);

// Run times are local calendar times: the tests fix the zone, Central European (standard time
// UTC+1, summer time UTC+2), and restore the process's own afterwards.
class CentralEuropeanZone {
 public:
  CentralEuropeanZone() {
    if (const char* zone = std::getenv("TZ")) previous_ = zone;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
  }
  ~CentralEuropeanZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was unset, in which case the destructor unsets it again.
  std::optional<std::string> previous_;
};

// 2026-12-10T12:00:00 local standard time: 11:00 UTC.
constexpr std::int64_t kDecemberNoon = 1796900400;

class TaskInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the process's COM security so that the first call in each test sets it and later
    // calls warn.
    winhost::ResetComSecurityForTesting();
    Triggers triggers;
    triggers.push_back(std::make_unique<LogOnTrigger>(0));
    RegisterTask(L"Quenmark Gearwise", "Gearwise.exe", L"", {true, false, false, false, false, false, true}, triggers);
  }

  // The runtime error of a call, or "" when it did not throw.
  template <typename Call>
  static std::string Failure(Call call) {
    try {
      call();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }

  winhost::testing::ScopedHostRoot root;
  Logging::testing::LogCapture log;
};

TEST_F(TaskInfoTest, DeletesTasksAndFailsForAMissingOne) {
  // Deleting by a name in different letter case still removes the task, and the first call sets
  // COM security without a warning.
  DeleteTask(L"quenmark gearwise");
  EXPECT_FALSE(winhost::FindScheduledTask(L"Quenmark Gearwise"));
  EXPECT_TRUE(log.Has("info: deleting scheduler task quenmark gearwise"));
  EXPECT_FALSE(log.Has("warning: CoInitializeSecurity failed with error code RPC_E_TOO_LATE"));

  const std::string failure = "failed to delete TaskScheduler task: " + winhost::FormatMessage(kNotFound);
  // The second deletion finds nothing and fails with the not-found code in its text.
  EXPECT_EQ(Failure([] { DeleteTask(L"Quenmark Gearwise"); }), "failed to delete task. error=" + failure);
  EXPECT_TRUE(log.Has("error: failed to delete TaskScheduler task. hres=80070002"));
  EXPECT_TRUE(log.Has("error: failed to delete task. error=" + failure));
  // The process's COM security was set by the first call; later ones only warn.
  EXPECT_TRUE(log.Has("warning: CoInitializeSecurity failed with error code RPC_E_TOO_LATE"));
}

TEST_F(TaskInfoTest, ComSecurityFailuresOtherThanTooLateFailTheDeletion) {
  // An access-denied security fault aborts before the deletion, so the task stays.
  winhost::InjectFault({"CoInitializeSecurity", std::nullopt, static_cast<winhost::HRESULT>(0x80070005), 1});
  EXPECT_THAT(Failure([] { DeleteTask(L"Quenmark Gearwise"); }),
              ::testing::StartsWith("failed to delete task. error=failed to initialize COM security: "));
  EXPECT_TRUE(winhost::FindScheduledTask(L"Quenmark Gearwise"));
}

// Only "not found", or a lookup that finds nothing without failing, means there is no task; any
// other failure on the way leaves it unknown, with the scheduler's code.
TEST_F(TaskInfoTest, ALookupAnswersThereNotThereOrUnreadable) {
  // Each case names its task, an optional fault, whether a task should be read, and the code
  // expected when the read is unreadable.
  struct Case {
    const char* name;
    std::wstring task;
    std::optional<winhost::FaultRule> fault;
    bool present;
    std::optional<std::int64_t> unreadable_code;
  };
  const Case cases[] = {
      {"registered", L"quenmark gearwise", std::nullopt, true, std::nullopt},
      {"missing", L"Nothing", std::nullopt, false, std::nullopt},
      {"found nothing without failing", L"Quenmark Gearwise", winhost::FaultRule{"ITaskFolder::GetTask", {}, 0, 1},
       false, std::nullopt},
      {"lookup refused", L"Quenmark Gearwise",
       winhost::FaultRule{"ITaskFolder::GetTask", {}, winhost::E_ACCESSDENIED, 1}, false, 5},
      {"scheduler out of reach", L"Quenmark Gearwise",
       winhost::FaultRule{"CoCreateInstance", "TaskScheduler", winhost::E_ACCESSDENIED, 1}, false, 5},
      {"state unreadable", L"Quenmark Gearwise",
       winhost::FaultRule{"IRegisteredTask::get_State", {}, winhost::E_FAIL, 1}, false,
       static_cast<std::uint32_t>(winhost::E_FAIL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) winhost::InjectFault(*c.fault);
    const auto read = GetTaskInfo(c.task);
    EXPECT_EQ(read.IsPresent(), c.present);
    ASSERT_EQ(read.IsUnreadable(), c.unreadable_code.has_value());
    if (!c.unreadable_code) continue;
    // After WindowsCode, access denied reads as 5 and E_FAIL keeps its whole value.
    EXPECT_EQ(read.Failure().code, *c.unreadable_code);
    EXPECT_THAT(read.Failure().Describe(), ::testing::StartsWith("scheduled task " + WStringToString(c.task) +
                                                                 " can't be read. error="));
  }
  // The missing-task case still logs the scheduler failure before it reads as absent.
  EXPECT_TRUE(log.Has("error: failed to get task. hres=80070002"));
  EXPECT_TRUE(log.Has("debug: task not found"));
}

TEST_F(TaskInfoTest, RunTimesComeAsSecondsUnlessTheTaskRuns) {
  CentralEuropeanZone zone;
  // A freshly registered task has neither run nor been planned.
  auto never_ran = GetTaskInfo(L"Quenmark Gearwise");
  ASSERT_TRUE(never_ran.IsPresent());
  EXPECT_FALSE(never_ran.Value().last_run_time);
  EXPECT_FALSE(never_ran.Value().next_run_time);

  // OLE date 46366.5 reads as kDecemberNoon, and a last run of 0 means none.
  winhost::SetScheduledTaskRunInfo(L"Quenmark Gearwise", winhost::TASK_STATE_READY, 0, 46366.5);
  auto planned = GetTaskInfo(L"Quenmark Gearwise");
  ASSERT_TRUE(planned.IsPresent());
  EXPECT_FALSE(planned.Value().last_run_time);
  EXPECT_EQ(planned.Value().next_run_time, kDecemberNoon);

  // A running task reports no times even when both are set.
  winhost::SetScheduledTaskRunInfo(L"Quenmark Gearwise", winhost::TASK_STATE_RUNNING, 46365.5, 46366.5);
  auto running = GetTaskInfo(L"Quenmark Gearwise");
  ASSERT_TRUE(running.IsPresent());
  EXPECT_FALSE(running.Value().last_run_time);
  EXPECT_FALSE(running.Value().next_run_time);

  winhost::SetScheduledTaskRunInfo(L"Quenmark Gearwise", winhost::TASK_STATE_READY, 46365.5, 46366.5);
  // Both getters fail once. The task still reads as present with no times, and each failure is
  // logged.
  winhost::InjectFault({"IRegisteredTask::get_LastRunTime", std::nullopt, static_cast<winhost::HRESULT>(0x80004005), 1});
  winhost::InjectFault({"IRegisteredTask::get_NextRunTime", std::nullopt, static_cast<winhost::HRESULT>(0x80004005), 1});
  auto unreadable = GetTaskInfo(L"Quenmark Gearwise");
  ASSERT_TRUE(unreadable.IsPresent());
  EXPECT_FALSE(unreadable.Value().last_run_time);
  EXPECT_FALSE(unreadable.Value().next_run_time);
  EXPECT_TRUE(log.Has("error: failed to get last run time"));
  EXPECT_TRUE(log.Has("error: failed to get next run time"));

}

TEST(DateToTime, ReadsLocalStandardTimeToTheSecond) {
  CentralEuropeanZone zone;
  // A date of 0 means no time.
  EXPECT_EQ(DateToTime(0), std::nullopt);
  EXPECT_EQ(DateToTime(46366.5), kDecemberNoon);
  // One OLE day later adds exactly 86,400 seconds.
  EXPECT_EQ(DateToTime(46367.5), kDecemberNoon + 86400);
  EXPECT_EQ(DateToTime(46366.5 + 0.4 / 86400), kDecemberNoon);  // fractions of a second go
  // 46366.0 is midnight, twelve hours before noon.
  EXPECT_EQ(DateToTime(46366.0), kDecemberNoon - 12 * 3600);
  // 2026-07-10T12:00:00 counts as standard time too: 11:00 UTC, an hour before the wall clock's noon.
  EXPECT_EQ(DateToTime(46213.5), 1783681200);
  EXPECT_EQ(DateToTime(1e9), std::nullopt);  // beyond the calendar
}

}  // namespace
}  // namespace TaskSchedulerWrapper
