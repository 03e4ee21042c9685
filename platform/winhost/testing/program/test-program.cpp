// The test program: copied under any name, it does what the behaviour of its file name says
// (winhost/testing/test-program.h) and records what happened to it.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "test-program-behaviour.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/identity.h"
#include "winhost/program-image.h"
#include "winhost/services.h"
#include "winhost/text.h"
#include "winhost/windows-and-messages.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using winhost::testing::TestProgramBehaviour;

constexpr int kLongestStayMs = 60'000;

// As the host lists this process (it may run from a program image).
std::string FileName() {
  std::error_code error;
  return winhost::ProgramFileName(fs::read_symlink("/proc/self/exe", error)).string();
}

std::optional<fs::path> Folder() { return winhost::testing::TestProgramFolder(std::getenv(winhost::kRootVariable)); }

// Host calls need a host root; without one the copy only records and exits.
bool HasRoot() {
  const char* root = std::getenv(winhost::kRootVariable);
  return root && *root;
}

// Set in the copy a run leaves behind: its sleep, whatever its name's behaviour says.
constexpr const char* kChildVariable = "WINHOST_TEST_PROGRAM_CHILD_MS";

TestProgramBehaviour LoadBehaviour(const std::string& name) {
  if (const char* child = std::getenv(kChildVariable)) {
    TestProgramBehaviour behaviour;
    behaviour.sleep_ms = std::atoi(child);
    ::unsetenv(kChildVariable);
    return behaviour;
  }
  nlohmann::json json = nlohmann::json::object();
  if (auto folder = Folder(); folder && fs::exists(*folder / (name + ".json"))) {
    std::ifstream in(*folder / (name + ".json"));
    json = nlohmann::json::parse(in, nullptr, false);
  } else if (const char* text = std::getenv("WINHOST_TEST_PROGRAM")) {
    json = nlohmann::json::parse(text, nullptr, false);
  }
  return winhost::testing::BehaviourFromJson(json.is_object() ? json : nlohmann::json::object());
}

// One JSON line per event, appended with one write so that copies running at once never mix lines.
void Record(const std::string& name, nlohmann::json event) {
  auto folder = Folder();
  if (!folder) return;
  std::error_code error;
  fs::create_directories(*folder, error);
  event["pid"] = ::getpid();
  std::string line = event.dump() + "\n";
  int fd = ::open((*folder / (name + ".runs")).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

// The desktop application's settings file as its store writes it.
void WriteHandleFile(const fs::path& file, std::int64_t handle) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  std::ofstream(file, std::ios::binary) << nlohmann::json{{"window-handle", handle}}.dump(2);
}

// Starts a copy of this program that outlives this run; its output goes nowhere, so that a reader
// of this run's output does not wait for it.
void LeaveChild(int sleep_ms) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  ::setenv(kChildVariable, std::to_string(sleep_ms).c_str(), 1);
  char* child_argv[] = {self.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = 0;
  ::posix_spawn(&pid, self.c_str(), &actions, nullptr, child_argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::unsetenv(kChildVariable);
}

int StayWithWindow(const std::string& name, const TestProgramBehaviour& behaviour) {
  const auto& settings = *behaviour.window;
  winhost::HWND window = winhost::CreateHostWindow(winhost::FromUtf8(settings.title));
  if (!window) return 1;
  winhost::ShowWindow(window, winhost::SW_SHOW);
  const auto handle = winhost::WindowHandleValue(window);
  if (settings.handle_file) WriteHandleFile(*settings.handle_file, handle);
  Record(name, {{"event", "window"}, {"handle", handle}});
  const auto stay = std::chrono::milliseconds(behaviour.sleep_ms > 0 ? behaviour.sleep_ms : kLongestStayMs);
  const auto deadline = std::chrono::steady_clock::now() + stay;
  int closes = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    winhost::MSG message;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!winhost::WaitForWindowMessage(&message, window, static_cast<winhost::DWORD>(std::max<long>(left.count(), 0)))) {
      break;
    }
    Record(name, {{"event", "message"}, {"message", message.message}});
    if (message.message != winhost::WM_CLOSE || settings.close_after <= 0) continue;
    if (++closes < settings.close_after) continue;
    if (settings.exit_at_once) {
      Record(name, {{"event", "exit"}, {"code", behaviour.exit_code}});
      std::_Exit(behaviour.exit_code);
    }
    break;
  }
  if (settings.handle_file) WriteHandleFile(*settings.handle_file, 0);
  winhost::DestroyWindow(window);
  return behaviour.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = FileName();
  const TestProgramBehaviour behaviour = LoadBehaviour(name);
  // In place before the start is recorded: a test that saw the start may try to terminate it.
  if (behaviour.unkillable && HasRoot()) {
    winhost::InjectFault({.operation = "TerminateProcess", .target = name, .code = 5, .times = -1});
  }
  std::error_code error;
  nlohmann::json start = {{"event", "start"},
                          {"arguments", std::vector<std::string>(argv + 1, argv + argc)},
                          {"cwd", fs::current_path(error).string()}};
  if (const auto user = winhost::GetStandardUser()) start["standard_user"] = winhost::ToUtf8(*user);
  Record(name, start);
  if (behaviour.service_change && HasRoot()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.service_change->delay_ms));
    winhost::SetServiceState(winhost::FromUtf8(behaviour.service_change->name), behaviour.service_change->state);
    Record(name, {{"event", "service"}, {"name", behaviour.service_change->name}, {"state", behaviour.service_change->state}});
  }
  if (behaviour.child_sleep_ms > 0) LeaveChild(behaviour.child_sleep_ms);
  int code = behaviour.exit_code;
  if (behaviour.window && HasRoot()) {
    code = StayWithWindow(name, behaviour);
  } else if (behaviour.sleep_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.sleep_ms));
  }
  Record(name, {{"event", "exit"}, {"code", code}});
  return code;
}
