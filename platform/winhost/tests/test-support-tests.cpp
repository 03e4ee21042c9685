// The test program and the run helper that scenario tests are built on.
#include <gtest/gtest.h>

#include <chrono>

#include "winhost/errors.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/profile.h"
#include "winhost/services.h"
#include "winhost/testing/machine-states.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/testing/test-program.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;
using testing::TestProgramBehaviour;

// gtest builds a new fixture for each test, so root_ and everything installed under its path
// belong to that test alone.
class TestSupport : public ::testing::Test {
 protected:
  // With no behaviour the copy is installed without one, which is the case where the run reads its
  // behaviour from the WINHOST_TEST_PROGRAM variable.
  fs::path Program(const std::string& name, const std::optional<TestProgramBehaviour>& behaviour = std::nullopt) {
    return testing::InstallTestProgram(root_.path() / "Program Files (x86)" / "Varn" / name, behaviour);
  }
  testing::ScopedHostRoot root_;
};

TEST_F(TestSupport, CopyExitsWithItsCodeAndRecordsItsArguments) {
  auto program = Program("QuenmarkGearwise.exe", TestProgramBehaviour{.exit_code = 3});
  // The arguments include one with a blank, an empty one and a non-ASCII one, so the recorded list
  // shows each one coming through quoting and encoding unchanged.
  const std::vector<std::string> arguments = {"--silent", "with blank", "", "\u00fcml"};
  // The folder is set to root_ so that the folder in the record can be compared with root_'s path.
  auto run = testing::RunProgram(program, {.arguments = arguments, .current_folder = root_.path(), .dump = false});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_FALSE(run.timed_out);
  // Records are looked up by file name, not full path; a name that never ran gives an empty list.
  auto runs = testing::TestProgramRuns("QuenmarkGearwise.exe");
  // ASSERT rather than EXPECT, so runs[0] is never read from an empty list.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].arguments, arguments);
  EXPECT_EQ(runs[0].current_folder, root_.path().string());
  EXPECT_EQ(runs[0].exit_code, 3);
  EXPECT_TRUE(testing::TestProgramRuns("Sweepora.exe").empty()) << "records go by file name";
}

TEST_F(TestSupport, BehaviourComesFromTheEnvironmentWhenItsNameHasNone) {
  // No behaviour is installed with this copy, so the first run can take its exit code of 9 only
  // from the environment.
  auto program = Program("KVRSchedule.exe");
  auto run = testing::RunProgram(
      program, {.environment = {{"WINHOST_TEST_PROGRAM", testing::TestProgramBehaviourJson({.exit_code = 9})}},
                .dump = false});
  EXPECT_EQ(run.exit_code, 9);
  // A behaviour set for the file name takes precedence over the same environment value, so the
  // second run exits with 4, not 9.
  testing::SetTestProgramBehaviour("KVRSchedule.exe", {.exit_code = 4});
  run = testing::RunProgram(
      program, {.environment = {{"WINHOST_TEST_PROGRAM", testing::TestProgramBehaviourJson({.exit_code = 9})}},
                .dump = false});
  EXPECT_EQ(run.exit_code, 4) << "the file's behaviour wins";
}

// The program would run far longer than anything here waits: only the time-out ends it.
TEST_F(TestSupport, RunIsKilledAtItsTimeOut) {
  // 600'000 ms is ten minutes, against a half-second time-out.
  auto program = Program("Sweepora.exe", TestProgramBehaviour{.sleep_ms = 600'000});
  auto run = testing::RunProgram(program, {.timeout_seconds = 0.5, .dump = false});
  EXPECT_TRUE(run.timed_out);
  // The code follows the 128 + signal convention: signal 9 is the kill, so 137.
  EXPECT_EQ(run.exit_code, 128 + 9);
}

TEST_F(TestSupport, UnkillableCopyRefusesTermination) {
  auto program = Program("SWPNotifications.exe", TestProgramBehaviour{.sleep_ms = 20'000, .unkillable = true});
  // StartProgram is used instead of RunProgram so that the test holds the process information and
  // can try to end the process itself.
  const PROCESS_INFORMATION info = testing::StartProgram(program);
  // The run is recorded only once the copy is running, so waiting for it makes sure the terminate
  // attempt meets a live, unkillable process.
  ASSERT_EQ(testing::WaitForTestProgramRuns("SWPNotifications.exe").size(), 1u);
  HANDLE opened = OpenProcess(PROCESS_TERMINATE, FALSE, info.dwProcessId);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(TerminateProcess(opened, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A 100 ms wait that times out shows the process outlived the refused termination.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 100), WAIT_TIMEOUT);
  for (HANDLE handle : {opened, info.hProcess}) CloseHandle(handle);
}

TEST_F(TestSupport, FakeServiceControllerStopsTheService) {
  // The service must exist and be running before the snapshot, so that the diff holds only the
  // stop.
  AddService(L"Gearwise Service", SERVICE_RUNNING);
  auto program = Program("service-controller.exe",
                         TestProgramBehaviour{.service_change = testing::TestProgramServiceChange{"Gearwise Service"}});
  auto before = testing::DumpHostRoot();
  auto run = testing::RunProgram(program, {.arguments = {"--stop-service"}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.dump["services"]["Gearwise Service"]["state"], "stopped");
  auto diff = testing::DiffDumps(before, run.dump);
  // The diff lists only the changed service, with marked_for_delete false, so stopping it must not
  // mark it for deletion.
  EXPECT_EQ(diff, (nlohmann::json{{"services", {{"changed", {{"Gearwise Service", {{"state", "stopped"}, {"marked_for_delete", false}}}}}}}}))
      << diff.dump(2);
}

TEST_F(TestSupport, LogIsWhatTheRunWroteToItsFolder) {
  const auto logs = root_.path() / "ProgramData" / "logs";
  // earlier.txt exists before the run, so its old line must not appear in the log.
  testing::WriteTextFile(logs / "earlier.txt", "old line\n");
  // A shell stands in for a program that logs: it appends to one file and starts another.
  auto run = testing::RunProgram("/bin/sh", {.arguments = {"-c", "echo new line >> earlier.txt; echo second > later.txt; echo out; echo err >&2"},
                                             .log_folder = logs,
                                             .current_folder = logs});
  EXPECT_EQ(run.exit_code, 0);
  // The log holds only what the run added: the line appended to earlier.txt and the whole of the
  // new later.txt.
  EXPECT_EQ(run.log, "new line\nsecond\n");
  // Standard output and standard error arrive together in run.output, in the order they were
  // written.
  EXPECT_EQ(run.output, "out\nerr\n");
  // Dump file keys are relative to the root and use forward slashes.
  EXPECT_TRUE(run.dump["files"].contains("ProgramData/logs/later.txt"));
}

TEST_F(TestSupport, MachineStatesChangeTheProfile) {
  // Each seed changes the field checked right after it, so the seeds are applied one after another
  // on the same root.
  testing::SeedWindows81();
  EXPECT_EQ(GetOsVersionInfo().build, 9600u);
  testing::SeedWindows7();
  EXPECT_EQ(GetOsVersionInfo().minor, 1u);
  testing::Seed32BitWindows();
  EXPECT_FALSE(GetOsVersionInfo().is_64bit);
  testing::SeedLocale(testing::kGermanLcid);
  EXPECT_EQ(GetProfileLcid(), 0x0407u);
}

}  // namespace
}  // namespace winhost
