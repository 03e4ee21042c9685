#pragma once
// Runs a program of the simulated machine as a real process on the current host root, the way a
// scenario test runs the setup program: with WINHOST_ROOT set, a time-out, and what the run left
// behind (exit code, output, log text, the machine's dump).
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "winhost/process.h"

namespace winhost::testing {

struct ProgramRunOptions {
  std::vector<std::string> arguments;                // argv after the program, passed as they are
  std::map<std::string, std::string> environment;    // added to (or replacing in) this process's environment
  // Then the program's whole process group is killed. Only a hang reaches it: the heaviest whole-
  // program run (a 4 GiB migration) takes about 100 s on a busy 2-core machine under the
  // sanitizers. It stays under ctest's 300 s for a test, so a hung run fails with its output.
  double timeout_seconds = 240;
  std::optional<std::filesystem::path> log_folder;   // what is written there during the run is the log text
  std::optional<std::filesystem::path> current_folder;
  bool dump = true;                                  // take `winhost show --json` after the run
  // Asked every millisecond or so while the program runs: true kills the program's whole process
  // group at once (SIGKILL), as a power cut or a task manager would end it at that moment.
  std::function<bool()> kill_when;
};

struct ProgramRunResult {
  int exit_code = -1;     // the exit status (8 bits, as Linux keeps it); 128 + signal when killed
  bool timed_out = false;
  bool killed = false;    // by `kill_when`
  std::size_t peak_memory_bytes = 0;  // the program's peak resident set (wait4), its own, not what it left running
  std::string output;     // standard output and error, interleaved
  std::string log;        // files of the log folder new or grown during the run, in name order
  nlohmann::json dump;    // the machine after the run (null without `dump`)
};

// Starts `program` (given the executable bit, as Windows would run it) in a process group of its
// own, waits for it (not for what it leaves running) and collects the result.
ProgramRunResult RunProgram(const std::filesystem::path& program, const ProgramRunOptions& options = {});

// Starts `program` (quoted) followed by `arguments` through the host's CreateProcessW, as a parent
// program of the machine would. The thread handle is closed; the caller owns `hProcess`. Throws
// std::runtime_error naming the program and the host's error code when it cannot start.
PROCESS_INFORMATION StartProgram(const std::filesystem::path& program, const std::wstring& arguments = L"");

// `winhost show --json` of the current host root, through the real host tool.
nlohmann::json DumpHostRoot();

// What changed between two dumps, section by section: {"section": {"added": {...}, "removed":
// {...}, "changed": {...}}} for object sections, {"section": {"before": ..., "after": ...}} for the
// rest; sections without a change are left out. Process lists and the root are not compared.
nlohmann::json DiffDumps(const nlohmann::json& before, const nlohmann::json& after);

}  // namespace winhost::testing
