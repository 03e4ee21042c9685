/*
 * Runs copies of the shared test program, installed under a scoped host root, through the host's
 * process calls. The tests cover exit codes and the recorded start, how a program name is
 * resolved, refused starts, suspension, which processes a snapshot lists per root, program images,
 * and faults injected into single calls. Start wraps CreateProcessW and keeps its result, last
 * error and PROCESS_INFORMATION; Close releases the two handles; Snapshot lists (pid, file name)
 * pairs.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/program-image.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-program.h"
#include "winhost/text.h"

// The environment this test process runs with; the snapshot test copies it, minus WINHOST_ROOT,
// for a program spawned outside the host.
extern char** environ;

namespace winhost {
namespace {
namespace fs = std::filesystem;

// The test program under another name, as a program of the simulated machine (no executable bit).
fs::path InstallProgram(const fs::path& root, const std::string& name, const testing::TestProgramBehaviour& behaviour) {
  // Returns the path InstallTestProgram wrote, in a folder under the root's Program Files; tests
  // use its parent as the program's folder.
  return testing::InstallTestProgram(root / "Program Files" / "Quenmark" / name, behaviour);
}

// Outcome of one CreateProcessW call: its result, the last error read straight after it, and the
// handles and ids it filled in.
struct Started {
  BOOL ok = FALSE;
  DWORD error = 0;
  PROCESS_INFORMATION info;
};

// No application name is passed, so CreateProcessW takes the program from the first token of
// command_line, which it may write into; hence the string by value and data(). startup is a copy
// so cb can be set for every caller.
Started Start(std::wstring command_line, DWORD flags = 0, STARTUPINFOW startup = {}) {
  Started started;
  startup.cb = sizeof startup;
  SECURITY_ATTRIBUTES security;
  started.ok = CreateProcessW(nullptr, command_line.data(), &security, &security, FALSE, flags, nullptr, nullptr,
                              &startup, &started.info);
  started.error = GetLastError();
  return started;
}

void Close(const Started& started) {
  CloseHandle(started.info.hThread);
  CloseHandle(started.info.hProcess);
}

// Lists every entry of one process snapshot as (pid, file name); dwSize must be set before
// Process32FirstW, since a short size is refused.
std::vector<std::pair<DWORD, std::wstring>> Snapshot() {
  std::vector<std::pair<DWORD, std::wstring>> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    processes.emplace_back(entry.th32ProcessID, entry.szExeFile);
  }
  CloseHandle(snapshot);
  return processes;
}

TEST(Processes, StartsAProgramWithoutExecutableBitAndRecordsTheStart) {
  testing::ScopedHostRoot root;
  auto program = InstallProgram(root.path(), "installer.exe", {.exit_code = 7});
  STARTUPINFOW hidden;
  // With STARTF_USESHOWWINDOW set, the host records wShowWindow, here 0, as the start's
  // show_window.
  hidden.dwFlags = STARTF_USESHOWWINDOW;
  hidden.wShowWindow = 0;
  std::wstring line = L"\"" + FromPath(program) + L"\" --silent";
  auto started = Start(line, 0, hidden);
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_EQ(WaitForSingleObject(started.info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
  EXPECT_EQ(code, 7u);
  Close(started);
  // Starting the program leaves its owner execute bit set, though it was installed without one.
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);

  // Exactly one start is recorded under this root, with the process id and the command line
  // exactly as passed, quotes and argument included.
  auto starts = GetProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].pid, started.info.dwProcessId);
  EXPECT_EQ(starts[0].command_line, line);
  EXPECT_EQ(starts[0].show_window, std::optional<WORD>(0));
}

TEST(Processes, BareNamesAndWindowsSeparators) {
  testing::ScopedHostRoot root;
  auto program = InstallProgram(root.path(), "installer.exe", {.exit_code = 4});
  // A bare name comes from the starting program's folder, not from PATH.
  SetModuleFileNameOverride(program.parent_path() / "setup.exe");
  // A host path with a backslash-separated tail, so the host has to read Windows separators inside
  // the quoted name.
  auto windows_path = FromPath(root.path() / "Program Files") + L"\\Quenmark\\installer.exe";
  // The bare name and the quoted path must both reach the same program, which exits with 4.
  for (const std::wstring& line : {std::wstring(L"installer.exe"), L"\"" + windows_path + L"\""}) {
    auto started = Start(line);
    ASSERT_TRUE(started.ok) << started.error;
    WaitForSingleObject(started.info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(started.info.hProcess, &code);
    EXPECT_EQ(code, 4u);
    Close(started);
  }
  SetModuleFileNameOverride(std::nullopt);
}

TEST(Processes, RefusedStarts) {
  testing::ScopedHostRoot root;
  auto program = InstallProgram(root.path(), "installer.exe", {});
  struct Case {
    std::wstring line;
    DWORD error;
  };
  // A missing quoted file, a bare name absent from the program's folder, and a folder given as a
  // program, each with its error.
  const Case cases[] = {
      {L"\"" + FromPath(root.path() / "missing.exe") + L"\"", ERROR_FILE_NOT_FOUND},
      {L"no-such-program.exe --silent", ERROR_FILE_NOT_FOUND},  // bare names are not looked up in PATH
      {L"\"" + FromPath(program.parent_path()) + L"\"", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    auto started = Start(c.line);
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.error, c.error);
  }
  // The fault names CreateProcessW and the file installer.exe and fires once, so this start fails
  // with ERROR_ELEVATION_REQUIRED though the file exists.
  InjectFault({"CreateProcessW", "installer.exe", static_cast<std::int64_t>(ERROR_ELEVATION_REQUIRED), 1});
  auto refused = Start(L"\"" + FromPath(program) + L"\"");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, ERROR_ELEVATION_REQUIRED);
}

TEST(Processes, SuspendedProgramRunsOnlyAfterResume) {
  testing::ScopedHostRoot root;
  auto program = InstallProgram(root.path(), "installer.exe", {});
  auto started = Start(L"\"" + FromPath(program) + L"\"", CREATE_SUSPENDED);
  ASSERT_TRUE(started.ok);
  // Gives the program 300 ms in which it would record a run if it had started.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(testing::TestProgramRuns("installer.exe").empty());
  DWORD code = 0;
  GetExitCodeProcess(started.info.hProcess, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  // ResumeThread returns the previous suspend count: 1 for a suspended start, after which the
  // program runs; once it has ended the count reads 0.
  EXPECT_EQ(ResumeThread(started.info.hThread), 1u);
  EXPECT_EQ(WaitForSingleObject(started.info.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(testing::TestProgramRuns("installer.exe").size(), 1u);
  EXPECT_EQ(ResumeThread(started.info.hThread), 0u);
  Close(started);
}

TEST(Processes, SnapshotFindsProgramsOfThisRootByFullFileName) {
  testing::ScopedHostRoot root;
  // A name longer than a command name.
  auto program = InstallProgram(root.path(), "QuenmarkGearwise.exe", {.sleep_ms = 30'000});
  auto started = Start(L"\"" + FromPath(program) + L"\"");
  ASSERT_TRUE(started.ok);

  // The same program on another root stays invisible.
  std::string other_root = "WINHOST_ROOT=" + (root.path() / "other").string();
  // An environment for posix_spawn: every variable of this process except WINHOST_ROOT, then the
  // other root, the program's behaviour and the closing null.
  std::vector<char*> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (std::string(*entry).rfind("WINHOST_ROOT=", 0) != 0) environment.push_back(*entry);
  }
  environment.push_back(other_root.data());
  // The spawned copy sleeps 30 s like the host-started one, so both are alive while snapshots are
  // taken.
  std::string behaviour = "WINHOST_TEST_PROGRAM=" + testing::TestProgramBehaviourJson({.sleep_ms = 30'000});
  environment.push_back(behaviour.data());
  environment.push_back(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t foreign = 0;
  // Started by posix_spawn, outside the host, so it runs on the other root only.
  ASSERT_EQ(posix_spawn(&foreign, path.c_str(), nullptr, nullptr, argv, environment.data()), 0);

  // Wait until the program has replaced the forked copy of this test.
  std::vector<DWORD> found;
  // Polls every 20 ms for up to 120 s and stops at the first snapshot that lists any process of
  // this name.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       found.empty() && std::chrono::steady_clock::now() < give_up;) {
    for (const auto& [pid, name] : Snapshot()) {
      if (name == L"QuenmarkGearwise.exe") found.push_back(pid);
    }
    if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Only the pid started through this root may appear, never the one on the other root.
  EXPECT_EQ(found, std::vector<DWORD>{started.info.dwProcessId});

  // A running program's file cannot be deleted.
  EXPECT_FALSE(DeleteFileW(FromPath(program)));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // Fails the next OpenProcess on a program of this name once, with access denied.
  InjectFault({"OpenProcess", "QuenmarkGearwise.exe", static_cast<std::int64_t>(ERROR_ACCESS_DENIED), 1});
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, started.info.dwProcessId), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A process of the other root is unknown here and gets invalid parameter, not access denied.
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(foreign)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  HANDLE opened = OpenProcess(PROCESS_TERMINATE, FALSE, started.info.dwProcessId);
  ASSERT_NE(opened, nullptr);
  InjectFault({"TerminateProcess", "QuenmarkGearwise.exe", static_cast<std::int64_t>(ERROR_ACCESS_DENIED), 1});
  // The first call takes the injected fault; the second really ends the program with exit code 3.
  EXPECT_FALSE(TerminateProcess(opened, 3));
  ASSERT_TRUE(TerminateProcess(opened, 3));
  EXPECT_EQ(WaitForSingleObject(started.info.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(started.info.hProcess, &code);
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(TerminateProcess(opened, 3));  // already ended
  CloseHandle(opened);
  Close(started);
  // After the program ended and its handles were closed, the file can be deleted.
  EXPECT_TRUE(DeleteFileW(FromPath(program)));

  ::kill(foreign, SIGKILL);
  ::waitpid(foreign, nullptr, 0);
}

// A program in the host's Windows form ("MZ" first) runs from a copy of its Linux program, with
// its arguments, and the host lists it under its file's name.
TEST(Processes, AProgramImageRunsUnderItsFileAndName) {
  testing::ScopedHostRoot root;
  const fs::path image = InstallProgram(root.path(), "Gearwise.exe", {.sleep_ms = 30'000});
  const fs::path linux_program = root.path() / "linux-program";
  // The plain copy keeps a runnable program; WriteProgramImage then turns the .exe into the MZ
  // form tied to that copy, which IsProgramImage tells apart from it.
  fs::copy_file(image, linux_program);
  WriteProgramImage(linux_program, image);
  ASSERT_TRUE(IsProgramImage(image));
  EXPECT_FALSE(IsProgramImage(linux_program));

  auto started = Start(L"\"" + FromPath(image) + L"\" --first-run");
  ASSERT_TRUE(started.ok) << started.error;
  // Waits for one recorded run, whose pid must be the started process and whose arguments are only
  // what followed the program name.
  const auto runs = testing::WaitForTestProgramRuns("Gearwise.exe", 1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].pid, static_cast<int>(started.info.dwProcessId));
  EXPECT_EQ(runs[0].arguments, std::vector<std::string>{"--first-run"});
  // The snapshot names the process after the image file, not after the copy that runs.
  const auto listed = Snapshot();
  EXPECT_NE(std::find(listed.begin(), listed.end(), std::pair{started.info.dwProcessId, std::wstring(L"Gearwise.exe")}),
            listed.end());

  HANDLE opened = OpenProcess(PROCESS_TERMINATE, FALSE, started.info.dwProcessId);
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(TerminateProcess(opened, 1));
  EXPECT_EQ(WaitForSingleObject(started.info.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(opened);
  Close(started);
}

TEST(Processes, SnapshotAndJobFailuresAreInjectable) {
  testing::ScopedHostRoot root;
  InjectFault({"CreateToolhelp32Snapshot", std::nullopt, static_cast<std::int64_t>(ERROR_ACCESS_DENIED), 1});
  EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry;
  // Smaller than the structure, so Process32FirstW refuses it with ERROR_BAD_LENGTH.
  entry.dwSize = 4;
  EXPECT_FALSE(Process32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  CloseHandle(snapshot);

  // A running program cannot join a job: its process group is fixed once it runs.
  auto program = InstallProgram(root.path(), "installer.exe", {.sleep_ms = 100});
  // The 100 ms sleep keeps the program running while the job assignment is tried.
  auto started = Start(L"\"" + FromPath(program) + L"\"");
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  EXPECT_FALSE(AssignProcessToJobObject(job, started.info.hProcess));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  WaitForSingleObject(started.info.hProcess, INFINITE);
  Close(started);
  CloseHandle(job);
}

}  // namespace
}  // namespace winhost
