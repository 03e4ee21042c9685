/*
 * Installs copies of the test program, writes a behaviour file for each copy named after its file
 * name plus ".json", and reads the copy's event log from the same name plus ".runs". Both files
 * live in the program folder of the current host root. TestProgramRuns rebuilds runs from start,
 * window, message and exit events. WaitForTestProgramRuns polls it until enough runs are ready or
 * time runs out.
 */
#include "winhost/testing/test-program.h"

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "test-program-behaviour.h"
#include "winhost/host-root.h"

namespace winhost::testing {
namespace fs = std::filesystem;

namespace {

// Resolved from the current host root on every call, so it follows whichever ScopedHostRoot is
// active.
fs::path ProgramFolder() { return *TestProgramFolder(HostRoot().c_str()); }

}  // namespace

fs::path InstallTestProgram(const fs::path& path, const std::optional<TestProgramBehaviour>& behaviour) {
  fs::create_directories(path.parent_path());
  fs::copy_file(WINHOST_TEST_PROGRAM, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  if (behaviour) SetTestProgramBehaviour(path.filename().string(), *behaviour);
  return path;
}

void SetTestProgramBehaviour(const std::string& file_name, const TestProgramBehaviour& behaviour) {
  fs::create_directories(ProgramFolder());
  std::ofstream(ProgramFolder() / (file_name + ".json")) << BehaviourToJson(behaviour).dump(2);
}

std::string TestProgramBehaviourJson(const TestProgramBehaviour& behaviour) { return BehaviourToJson(behaviour).dump(); }

std::vector<TestProgramRun> TestProgramRuns(const std::string& file_name) {
  std::vector<TestProgramRun> runs;
  std::map<int, std::size_t> by_pid;  // a pid's latest run
  std::ifstream in(ProgramFolder() / (file_name + ".runs"));
  for (std::string line; std::getline(in, line);) {
    auto event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object()) continue;  // a line still being written
    const int pid = event.value("pid", 0);
    const std::string kind = event.value("event", "");
    if (kind == "start") {
      TestProgramRun run;
      run.pid = pid;
      run.arguments = event.value("arguments", std::vector<std::string>{});
      run.current_folder = event.value("cwd", "");
      if (event.contains("standard_user")) run.standard_user = event.value("standard_user", "");
      // A repeated start for the same pid sends later events to the newer run; the earlier run
      // stays in the list.
      by_pid[pid] = runs.size();
      runs.push_back(std::move(run));
      continue;
    }
    auto found = by_pid.find(pid);
    // Events from a pid that has no start line are dropped.
    if (found == by_pid.end()) continue;
    auto& run = runs[found->second];
    if (kind == "window") run.window_handle = event.value("handle", 0);
    if (kind == "message") run.messages.push_back(event.value("message", 0u));
    if (kind == "exit") run.exit_code = event.value("code", 0);
  }
  return runs;
}

std::vector<TestProgramRun> WaitForTestProgramRuns(const std::string& file_name, std::size_t count, double seconds) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // If the behaviour has a window, a run counts as ready only once its window handle or exit code
  // is set. Without a window, every started run counts.
  const bool window = [&] {
    std::ifstream in(ProgramFolder() / (file_name + ".json"));
    auto json = nlohmann::json::parse(in, nullptr, false);
    return json.is_object() && json.contains("window");
  }();
  while (true) {
    auto runs = TestProgramRuns(file_name);
    std::size_t ready = 0;
    for (const auto& run : runs) ready += !window || run.window_handle || run.exit_code ? 1 : 0;
    // At the deadline the runs are returned however many are ready, so callers must check the
    // count themselves. Polling happens every 10 ms.
    if (ready >= count || std::chrono::steady_clock::now() >= deadline) return runs;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace winhost::testing
