#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>
#include <nlohmann/json.hpp>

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
#include "winhost/testing/test-files.h"

namespace ProcessHelper::Process {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The host tool copied under a program name of the simulated machine; it serves as the
// started program ("probe" subcommands).
class Processes : public ::testing::Test {
 protected:
  fs::path Install(const std::string& name) {
    auto path = root_.path() / "Program Files" / "Quenmark" / name;
    fs::create_directories(path.parent_path());
    fs::copy_file(WINHOST_TOOL, path, fs::copy_options::overwrite_existing);
    return path;
  }
  std::vector<std::string> ReadArguments(const fs::path& file) { return winhost::testing::ReadProbeArguments(file); }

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
  auto out = root_.path() / "received";
  CreateOptions options{program, L"probe args \"" + PathToWString(out) + L"\" " + StringToWString(python.output), 1, 0,
                        -1};
  EXPECT_EQ(Create(options), 0u);
  EXPECT_EQ(ReadArguments(out), hard);
}

TEST_F(Processes, ProgramInANonAsciiFolderStartsAndWritesThere) {
  const fs::path folder = root_.path() / "Users" / "J\xC3\xBCrgen" / "Caf\xC3\xA9";
  fs::create_directories(folder);
  const fs::path program = folder / "Gearwise.exe";
  fs::copy_file(WINHOST_TOOL, program);
  const fs::path out = folder / "empfangen";
  EXPECT_EQ(Create({program, L"probe args \"" + PathToWString(out) + L"\" \u00fc", 1, 0, -1}), 0u);
  EXPECT_EQ(ReadArguments(out), std::vector<std::string>{"\xC3\xBC"});
}

TEST_F(Processes, WaitModes) {
  auto program = Install("Gearwise.exe");
  auto run = [&](std::int32_t wait_mode, const std::wstring& arguments) {
    return Create({program, arguments, wait_mode, 0, -1});
  };
  // Mode 0 returns at once and says 0 whatever the program's end.
  auto start = Clock::now();
  EXPECT_EQ(run(0, L"probe exit 7"), 0u);
  EXPECT_EQ(run(0, L"probe sleep 3000"), 0u);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));

  // Mode 1 waits for the program, not for what it leaves running.
  EXPECT_EQ(run(1, L"probe exit 7"), 7u);
  auto grandchild_1 = root_.path() / "grandchild-1";
  EXPECT_EQ(run(1, L"probe tree 800 \"" + PathToWString(grandchild_1) + L"\""), 0u);
  EXPECT_FALSE(fs::exists(grandchild_1));

  // Mode 2 waits for the whole tree.
  auto grandchild_2 = root_.path() / "grandchild-2";
  EXPECT_EQ(run(2, L"probe tree 800 \"" + PathToWString(grandchild_2) + L"\""), 0u);
  EXPECT_TRUE(fs::exists(grandchild_2));
  EXPECT_EQ(run(2, L"probe exit 9"), 9u);
}

// The kernel's worker is asked to stop while it waits for a tree: the wait ends within its
// poll period and reports the still running process as such; the process runs on.
TEST_F(Processes, TreeWaitEndsWhenTheWorkerIsInterrupted) {
  auto program = Install("Sweepora.exe");
  std::uint32_t result = 0;
  boost::thread worker([&] { result = Create({program, L"probe sleep 30000", 2, 0, -1}); });
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 200 && ids.empty(); ++i) {
    ids = GetProcesIDsByName(L"Sweepora.exe");
    if (ids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(ids.size(), 1u);
  auto start = Clock::now();
  worker.interrupt();
  worker.join();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(result, winhost::STILL_ACTIVE);
  EXPECT_EQ(GetProcesIDsByName(L"Sweepora.exe"), ids);

  auto process = winhost::OpenProcess(winhost::PROCESS_TERMINATE, winhost::FALSE, static_cast<winhost::DWORD>(ids[0]));
  winhost::TerminateProcess(process, 1);
  winhost::WaitForSingleObject(process, winhost::INFINITE);
  winhost::CloseHandle(process);
}

TEST_F(Processes, LookupByFullExecutableNameCaseMatters) {
  auto program = Install("QuenmarkGearwise.exe");  // longer than the 15 characters of a command name
  Create({program, L"probe sleep 30000", 0, 0, -1});
  Create({program, L"probe sleep 30000", 0, 0, -1});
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
