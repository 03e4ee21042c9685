#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common_helpers/text.h"
#include "process_helper/process.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-program.h"

namespace ProcessHelper::Process {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using winhost::testing::TestProgramBehaviour;

// The host's test program copied under a program name of the simulated machine.
class Processes : public ::testing::Test {
 protected:
  fs::path Install(const std::string& name) {
    return winhost::testing::InstallTestProgram(root_.path() / "Program Files" / "Quenmark" / name);
  }
  static void Terminate(int pid) {
    auto process = winhost::OpenProcess(winhost::PROCESS_TERMINATE, winhost::FALSE, static_cast<winhost::DWORD>(pid));
    winhost::TerminateProcess(process, 1);
    winhost::WaitForSingleObject(process, winhost::INFINITE);
    winhost::CloseHandle(process);
  }
  // The arguments of the latest run of a copy named `name`.
  std::vector<std::string> Arguments(const std::string& name) {
    auto runs = winhost::testing::TestProgramRuns(name);
    return runs.empty() ? std::vector<std::string>{"(no run)"} : runs.back().arguments;
  }

  winhost::testing::ScopedHostRoot root_;
};

// Python's subprocess.list2cmdline writes a command line by the same Windows rule; the child
// must get back exactly the list it was made from.
TEST_F(Processes, ChildReceivesTheArgumentsTheWindowsRuleGives) {
  const std::vector<std::string> hard = {
      "plain", "with blank", "", "\"", "a\\\"b", "trailing\\", "trail blank\\ ", "\\\\server\\share\\",
      "two\\\\", "\\\"\\\\\"", "{\"key\": \"a value\"}", "tab\there", "ünï cødé", "&|<>^%;$(exit 3)`x`", "'single'",
      "--install-dir=C:\\My Apps\\"};
  auto list_file = root_.path() / "arguments.json";
  std::ofstream(list_file) << nlohmann::json(hard).dump();
  auto python = winhost::testing::RunCommand(std::string(PYTHON3_EXE) +
                                             " -c \"import json,subprocess,sys; print(subprocess.list2cmdline("
                                             "json.load(open(sys.argv[1], encoding='utf-8'))), end='')\" '" +
                                             list_file.string() + "'");
  ASSERT_EQ(python.status, 0);

  auto program = Install("Gearwise.exe");
  EXPECT_EQ(Create({program, StringToWString(python.output), 1, 0, -1}), 0u);
  EXPECT_EQ(Arguments("Gearwise.exe"), hard);
}

TEST_F(Processes, ProgramInANonAsciiFolderStartsAndWritesThere) {
  const fs::path folder = root_.path() / "Users" / "J\xC3\xBCrgen" / "Caf\xC3\xA9";
  fs::create_directories(folder);
  const fs::path program = winhost::testing::InstallTestProgram(folder / "Gearwise.exe");
  EXPECT_EQ(Create({program, L"\u00fc", 1, 0, -1}), 0u);
  EXPECT_EQ(Arguments("Gearwise.exe"), std::vector<std::string>{"\xC3\xBC"});
  EXPECT_EQ(winhost::testing::TestProgramRuns("Gearwise.exe").at(0).exit_code, 0);
}

TEST_F(Processes, WaitModes) {
  auto program = Install("Gearwise.exe");
  auto run = [&](std::int32_t wait_mode, const TestProgramBehaviour& behaviour, const std::wstring& arguments = L"") {
    winhost::testing::SetTestProgramBehaviour("Gearwise.exe", behaviour);
    return Create({program, arguments, wait_mode, 0, -1});
  };
  // The copy it leaves behind is the newest run.
  auto child_ended = [] { return winhost::testing::TestProgramRuns("Gearwise.exe").back().exit_code.has_value(); };
  // Mode 0 returns at once and says 0 whatever the program's end: the program is still running.
  EXPECT_EQ(run(0, {.exit_code = 7}), 0u);
  EXPECT_EQ(run(0, {.sleep_ms = 600'000}, L"sleeping"), 0u);
  const auto runs = winhost::testing::WaitForTestProgramRuns("Gearwise.exe", 2);
  const auto sleeping = std::find_if(runs.begin(), runs.end(), [](const auto& started) {
    return started.arguments == std::vector<std::string>{"sleeping"};
  });
  ASSERT_NE(sleeping, runs.end());
  EXPECT_FALSE(sleeping->exit_code.has_value()) << "mode 0 waited for the program";
  Terminate(sleeping->pid);

  // Mode 1 waits for the program, not for what it leaves running.
  EXPECT_EQ(run(1, {.exit_code = 7}), 7u);
  EXPECT_EQ(run(1, {.child_sleep_ms = 600'000}), 0u);
  const auto child = winhost::testing::WaitForTestProgramRuns("Gearwise.exe", 5);
  ASSERT_EQ(child.size(), 5u);
  EXPECT_FALSE(child_ended());
  Terminate(child.back().pid);

  // Mode 2 waits for the whole tree.
  EXPECT_EQ(run(2, {.child_sleep_ms = 800}), 0u);
  EXPECT_TRUE(child_ended());
  EXPECT_EQ(run(2, {.exit_code = 9}), 9u);

  // Neither waits past its limit: the program is left running.
  for (const std::int32_t mode : {1, 2}) {
    winhost::testing::SetTestProgramBehaviour("Gearwise.exe", {.sleep_ms = 600'000});
    const auto before = winhost::testing::TestProgramRuns("Gearwise.exe").size();
    try {
      Create({program, L"", mode, 0, -1, std::chrono::milliseconds(200)});
      ADD_FAILURE() << "mode " << mode << " waited past its limit";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "process did not end in time, not waited for any longer. limit_ms=200");
    }
    const auto held = winhost::testing::WaitForTestProgramRuns("Gearwise.exe", before + 1).back();
    EXPECT_FALSE(held.exit_code.has_value()) << "mode " << mode;
    Terminate(held.pid);
  }
}

// The kernel's worker is asked to stop while it waits for a tree: the wait ends within its
// poll period and reports the still running process as such; the process runs on.
TEST_F(Processes, TreeWaitEndsWhenTheWorkerIsInterrupted) {
  // Running far longer than anything here waits: only the stop request ends the wait.
  auto program = winhost::testing::InstallTestProgram(root_.path() / "Program Files" / "Sweepora" / "Sweepora.exe",
                                                     TestProgramBehaviour{.sleep_ms = 600'000});
  std::uint32_t result = 0;
  boost::thread worker([&] { result = Create({program, L"", 2, 0, -1}); });
  std::vector<std::int32_t> ids;
  for (const auto give_up = Clock::now() + std::chrono::seconds(120); ids.empty() && Clock::now() < give_up;) {
    ids = GetProcesIDsByName(L"Sweepora.exe");
    if (ids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(ids.size(), 1u);
  worker.interrupt();
  worker.join();
  EXPECT_EQ(result, winhost::STILL_ACTIVE);
  EXPECT_EQ(GetProcesIDsByName(L"Sweepora.exe"), ids);
  Terminate(ids[0]);
}

TEST_F(Processes, LookupByFullExecutableNameCaseMatters) {
  auto program = winhost::testing::InstallTestProgram(  // longer than the 15 characters of a command name
      root_.path() / "Program Files" / "Varn" / "QuenmarkGearwise.exe", TestProgramBehaviour{.sleep_ms = 30'000});
  Create({program, L"", 0, 0, -1});
  Create({program, L"", 0, 0, -1});
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 200 && ids.size() < 2; ++i) {
    ids = GetProcesIDsByName(L"QuenmarkGearwise.exe");
    if (ids.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_TRUE(GetProcesIDsByName(L"quenmarkgearwise.exe").empty());
  EXPECT_TRUE(GetProcesIDsByName(L"QuenmarkGearwise").empty());

  // The walk stops when the callback says so.
  int visited = 0;
  EnumerateProcesses([&](const std::wstring&, std::uint32_t, std::uint32_t, std::int32_t) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);

  for (auto id : ids) {
    auto process = winhost::OpenProcess(winhost::PROCESS_TERMINATE, winhost::FALSE, static_cast<winhost::DWORD>(id));
    ASSERT_NE(process, nullptr);
    winhost::TerminateProcess(process, 1);
    winhost::WaitForSingleObject(process, winhost::INFINITE);
    winhost::CloseHandle(process);
  }
}

TEST_F(Processes, SystemFailuresCarryTheirCodes) {
  auto program = Install("installer.exe");
  winhost::InjectFault({"CreateProcessW", "installer.exe", winhost::ERROR_ELEVATION_REQUIRED, 1});
  EXPECT_THROW(Create({program, L"", 1, 0, -1}), permission_error);

  try {
    Create({root_.path() / "missing.exe", L"", 0, 0, -1});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to create process. error=2");
  }

  winhost::InjectFault({"CreateToolhelp32Snapshot", std::nullopt, winhost::ERROR_ACCESS_DENIED, 1});
  try {
    GetProcesIDsByName(L"x.exe");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to create process snapshot. error=5");
  }

  EXPECT_EQ(GetCurrentExecutablePath(), fs::read_symlink("/proc/self/exe"));
  winhost::InjectFault({"GetModuleFileNameW", std::nullopt, winhost::ERROR_NOT_ENOUGH_MEMORY, 1});
  try {
    GetCurrentExecutablePath();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to get module file name. error=8");
  }
}

}  // namespace
}  // namespace ProcessHelper::Process
