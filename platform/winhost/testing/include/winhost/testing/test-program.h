#pragma once
// One small program of ours for tests, copied under any name ("Gearwise.exe", "Sweepora.exe")
// into a host root. What a copy does is chosen by its file name: the behaviour file
// "<root>/test-programs/<file name>.json" (written by SetTestProgramBehaviour), else the JSON in
// the environment variable WINHOST_TEST_PROGRAM, else the defaults (record the run, exit 0).
// Every copy records its runs in "<root>/test-programs/<file name>.runs". The environment
// variable WINHOST_TEST_PROGRAM_FOLDER, when set, names another folder for both files (a copy run
// as another Linux user cannot enter the root).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace winhost::testing {

struct TestProgramWindow {
  std::string title = "Test window";
  // Exits after this many WM_CLOSE messages; 0 ignores them all.
  int close_after = 1;
  // A settings file to write {"window-handle": N} into while the window lives, as the desktop
  // application does ({"window-handle": 0} when it closes).
  std::optional<std::filesystem::path> handle_file;
  // Ends the very moment it takes the closing WM_CLOSE, as a process ended then: its window goes
  // with it and the settings file keeps the handle.
  bool exit_at_once = false;
};

// A state change of a host service at start, after a delay (a fake service controller).
struct TestProgramServiceChange {
  std::string name;
  unsigned state = 1;  // SERVICE_STOPPED
  int delay_ms = 0;
};

struct TestProgramBehaviour {
  int exit_code = 0;
  // How long it stays before exiting; with a window, the longest it waits for messages (0: one
  // minute, so that no forgotten copy outlives its test for long).
  int sleep_ms = 0;
  // TerminateProcess of any process of this file name fails with 5 from its start on.
  bool unkillable = false;
  // Leaves a copy of itself running that sleeps this long (a process tree); that copy is a run
  // of its own, without arguments.
  int child_sleep_ms = 0;
  std::optional<TestProgramServiceChange> service_change;
  std::optional<TestProgramWindow> window;
};

// Copies the test program to `path` (creating its folder, without the executable bit, as a
// download would leave it) and, when given, sets the behaviour of that file name. Returns `path`.
std::filesystem::path InstallTestProgram(const std::filesystem::path& path,
                                         const std::optional<TestProgramBehaviour>& behaviour = std::nullopt);

// Sets the behaviour of every copy named `file_name` on the current host root.
void SetTestProgramBehaviour(const std::string& file_name, const TestProgramBehaviour& behaviour);

// The behaviour as JSON text (for WINHOST_TEST_PROGRAM).
std::string TestProgramBehaviourJson(const TestProgramBehaviour& behaviour);

// One run of a copy named `file_name`, oldest first.
struct TestProgramRun {
  int pid = 0;
  std::vector<std::string> arguments;  // argv after the program
  std::string current_folder;
  std::optional<std::string> standard_user;  // ran with this user's limited token, not elevated
  std::vector<unsigned> messages;      // window messages received, in order
  std::optional<int> window_handle;
  std::optional<int> exit_code;        // set when it ended on its own
};
std::vector<TestProgramRun> TestProgramRuns(const std::string& file_name);

// Waits up to `seconds` (far longer than a busy machine takes to start a program) for `count`
// runs of `file_name` to have started (to have their window, when they open one); returns the
// runs seen.
std::vector<TestProgramRun> WaitForTestProgramRuns(const std::string& file_name, std::size_t count = 1,
                                                   double seconds = 120);

}  // namespace winhost::testing
