#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/testing/log-capture.h"
#include "task-scheduler/task-scheduler.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"

namespace TaskSchedulerWrapper {
namespace {

const auto kNotFound = static_cast<winhost::HRESULT>(0x80070002);

class TaskInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  DeleteTask(L"quenmark gearwise");
  EXPECT_FALSE(winhost::FindScheduledTask(L"Quenmark Gearwise"));
  EXPECT_TRUE(log.Has("info: deleting scheduler task quenmark gearwise"));
  EXPECT_FALSE(log.Has("warning: CoInitializeSecurity failed with error code RPC_E_TOO_LATE"));

  const std::string failure = "failed to delete TaskScheduler task: " + winhost::FormatMessage(kNotFound);
  EXPECT_EQ(Failure([] { DeleteTask(L"Quenmark Gearwise"); }), "failed to delete task. error=" + failure);
  EXPECT_TRUE(log.Has("error: failed to delete TaskScheduler task. hres=80070002"));
  EXPECT_TRUE(log.Has("error: failed to delete task. error=" + failure));
  // The process's COM security was set by the first call; later ones only warn.
  EXPECT_TRUE(log.Has("warning: CoInitializeSecurity failed with error code RPC_E_TOO_LATE"));
}

TEST_F(TaskInfoTest, ComSecurityFailuresOtherThanTooLateFailTheDeletion) {
  winhost::InjectFault({"CoInitializeSecurity", std::nullopt, static_cast<winhost::HRESULT>(0x80070005), 1});
  EXPECT_THAT(Failure([] { DeleteTask(L"Quenmark Gearwise"); }),
              ::testing::StartsWith("failed to delete task. error=failed to initialize COM security: "));
  EXPECT_TRUE(winhost::FindScheduledTask(L"Quenmark Gearwise"));
}

TEST_F(TaskInfoTest, AMissingTaskIsAFailedLookup) {
  EXPECT_EQ(Failure([] { GetTaskInfo(L"Nothing"); }),
            "failed to get task info. error=failed to get task: " + winhost::FormatMessage(kNotFound));
  EXPECT_TRUE(log.Has("error: failed to get task. hres=80070002"));
  // Only a lookup that succeeds without a task gives no information.
  winhost::InjectFault({"ITaskFolder::GetTask", std::nullopt, 0, 1});
  EXPECT_EQ(GetTaskInfo(L"Quenmark Gearwise"), std::nullopt);
  EXPECT_TRUE(log.Has("debug: task not found"));
}

TEST_F(TaskInfoTest, RunTimesComeAsSecondsUnlessTheTaskRuns) {
  auto never_ran = GetTaskInfo(L"Quenmark Gearwise");
  ASSERT_TRUE(never_ran);
  EXPECT_FALSE(never_ran->last_run_time);
  EXPECT_FALSE(never_ran->next_run_time);

  winhost::SetScheduledTaskRunInfo(L"Quenmark Gearwise", winhost::TASK_STATE_READY, 0, 46366.5);
  auto planned = GetTaskInfo(L"Quenmark Gearwise");
  EXPECT_FALSE(planned->last_run_time);
  EXPECT_EQ(planned->next_run_time, DateToTime(46366.5));

  winhost::SetScheduledTaskRunInfo(L"Quenmark Gearwise", winhost::TASK_STATE_RUNNING, 46365.5, 46366.5);
  auto running = GetTaskInfo(L"Quenmark Gearwise");
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->last_run_time);
  EXPECT_FALSE(running->next_run_time);

  winhost::SetScheduledTaskRunInfo(L"Quenmark Gearwise", winhost::TASK_STATE_READY, 46365.5, 46366.5);
  winhost::InjectFault({"IRegisteredTask::get_LastRunTime", std::nullopt, static_cast<winhost::HRESULT>(0x80004005), 1});
  winhost::InjectFault({"IRegisteredTask::get_NextRunTime", std::nullopt, static_cast<winhost::HRESULT>(0x80004005), 1});
  auto unreadable = GetTaskInfo(L"Quenmark Gearwise");
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE(unreadable->last_run_time);
  EXPECT_FALSE(unreadable->next_run_time);
  EXPECT_TRUE(log.Has("error: failed to get last run time"));
  EXPECT_TRUE(log.Has("error: failed to get next run time"));

  winhost::InjectFault({"IRegisteredTask::get_State", std::nullopt, static_cast<winhost::HRESULT>(0x80004005), 1});
  EXPECT_THAT(Failure([] { GetTaskInfo(L"Quenmark Gearwise"); }),
              ::testing::StartsWith("failed to get task info. error=failed to get Task State: "));
}

TEST(DateToTime, ReadsLocalStandardTimeToTheSecond) {
  EXPECT_EQ(DateToTime(0), std::nullopt);
  auto noon = DateToTime(46366.5);
  ASSERT_TRUE(noon);
  EXPECT_EQ(DateToTime(46367.5), *noon + 86400);
  EXPECT_EQ(DateToTime(46366.5 + 0.4 / 86400), *noon);  // fractions of a second go
  EXPECT_EQ(DateToTime(46366.0), *noon - 12 * 3600);
  EXPECT_EQ(DateToTime(1e9), std::nullopt);  // beyond the calendar
}

}  // namespace
}  // namespace TaskSchedulerWrapper
