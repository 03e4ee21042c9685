/*
 * Runs programs for scenario tests and compares host dumps. RunProgram spawns a Linux process as
 * the leader of its own group, sends its output to a temporary file, and polls wait4 until the
 * process exits, is killed or times out. It then gathers the exit code, peak memory, output, the
 * grown part of the log files and a dump. DumpHostRoot runs the host tool through RunProgram with
 * dump off, so it does not recurse. StartProgram instead goes through the host's CreateProcessW.
 */
#include "winhost/testing/run-program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "winhost/host-root.h"
#include "winhost/errors.h"
#include "winhost/handles.h"
#include "winhost/program-image.h"
#include "winhost/text.h"
#include "winhost/testing/test-files.h"

extern char** environ;

namespace winhost::testing {
namespace fs = std::filesystem;

namespace {

// Sizes of the regular files directly in the folder, not below it, keyed by path; empty for no
// folder or one that cannot be listed, since errors go to `error` instead of throwing.
std::map<fs::path, std::uintmax_t> FileSizes(const std::optional<fs::path>& folder) {
  std::map<fs::path, std::uintmax_t> sizes;
  std::error_code error;
  if (!folder) return sizes;
  for (const auto& entry : fs::directory_iterator(*folder, error)) {
    if (entry.is_regular_file(error)) sizes[entry.path()] = entry.file_size(error);
  }
  return sizes;
}

// Sorted NAME=VALUE texts: this process's variables, then the root variable set to the current
// host root, then `extra`, which overrides both; an entry without '=' is dropped.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables[kRootVariable] = HostRoot().string();
  for (const auto& [name, value] : extra) variables[name] = value;
  std::vector<std::string> list;
  for (const auto& [name, value] : variables) list.push_back(name + "=" + value);
  return list;
}

// The pointers point into `texts`, which must outlive them and not change size; the trailing null
// ends the list, as posix_spawn needs.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The output goes to a file rather than a pipe: a program left running by the run would hold a
// pipe open, and reading it would wait for that program too.
class OutputFile {
 public:
  OutputFile() {
    std::string pattern = (fs::temp_directory_path() / "winhost-run-XXXXXX").string();
    // mkstemp replaces XXXXXX in place and opens the file, so `pattern` then holds the file's real
    // path.
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) throw std::runtime_error("no temporary file for the program's output");
    path_ = pattern;
  }
  ~OutputFile() {
    ::close(fd_);
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  int fd() const { return fd_; }
  std::string Text() const { return ReadTextFile(path_); }

 private:
  int fd_ = -1;
  fs::path path_;
};

// One level deep: keys only in `after` are added, keys only in `before` are removed, and keys in
// both with unequal values are changed, with the new value. For example, {a:1,b:2} to {b:3,c:4}
// gives added {c:4}, removed {a:1} and changed {b:3}; empty groups are left out, so equal objects
// give {}.
nlohmann::json DiffObjects(const nlohmann::json& before, const nlohmann::json& after) {
  nlohmann::json added = nlohmann::json::object(), removed = nlohmann::json::object(),
                 changed = nlohmann::json::object();
  for (const auto& [key, value] : after.items()) {
    if (!before.contains(key)) {
      added[key] = value;
    } else if (before[key] != value) {
      changed[key] = value;
    }
  }
  for (const auto& [key, value] : before.items()) {
    if (!after.contains(key)) removed[key] = value;
  }
  nlohmann::json diff = nlohmann::json::object();
  if (!added.empty()) diff["added"] = added;
  if (!removed.empty()) diff["removed"] = removed;
  if (!changed.empty()) diff["changed"] = changed;
  return diff;
}

}  // namespace

ProgramRunResult RunProgram(const fs::path& program, const ProgramRunOptions& options) {
  ProgramRunResult result;
  // Windows runs a program without an executable bit, as the host's own process start does.
  std::error_code ignored;
  // Adds the execute bits without touching the others; a failure here is ignored.
  fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ignored);
  // Taken before the run, so that afterwards only what each log file gained is read.
  const auto logs_before = FileSizes(options.log_folder);
  OutputFile output;

  std::vector<std::string> argv_texts{program.string()};
  argv_texts.insert(argv_texts.end(), options.arguments.begin(), options.arguments.end());
  // A program image runs as the host runs it: a memory copy of its Linux program, told its path.
  auto environment = options.environment;
  fs::path started = program;
  int image = -1;
  // For an image, the spawned path is the image's descriptor and the image's own path goes to the
  // child in kProgramImageVariable; argv[0] stays the program's path.
  if (IsProgramImage(program)) {
    image = OpenProgramImage(program);
    if (image < 0) throw std::runtime_error("cannot read program image " + program.string());
    environment[kProgramImageVariable] = program.string();
    started = "/proc/self/fd/" + std::to_string(image);
  }
  auto env_texts = Environment(environment);
  auto argv = Pointers(argv_texts);
  auto envp = Pointers(env_texts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both output streams share one file, so output and error interleave in the order they are
  // written.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output.fd(), 1);
  posix_spawn_file_actions_adddup2(&actions, output.fd(), 2);
  if (options.current_folder) posix_spawn_file_actions_addchdir_np(&actions, options.current_folder->c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Process group 0 makes the child the leader of a new group whose id is its pid, which is what
  // kill(-pid) later reaches, along with whatever it started that stayed in the group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, started.c_str(), &actions, &attributes, argv.data(), envp.data());
  // Closed whether or not the spawn worked, before any throw.
  if (image >= 0) ::close(image);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno.
  if (spawned != 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(spawned));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout_seconds);
  int status = 0;
  // While kill_when is polled, the loop wakes every millisecond, so a kill lands close to the
  // moment the predicate turns true.
  const auto poll_interval = std::chrono::milliseconds(options.kill_when ? 1 : 10);
  struct rusage usage {};
  // With WNOHANG, wait4 returns 0 while the child runs; any other result ends the loop, and
  // `usage` then holds the child's resource use.
  while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
    // kill_when is asked first, so a run that asks to be killed after the deadline counts as
    // killed, not timed out; the two flags are never both true.
    result.killed = options.kill_when && options.kill_when();
    result.timed_out = !result.killed && std::chrono::steady_clock::now() >= deadline;
    // SIGKILL to the negative pid reaches the whole group; the blocking wait4 then reaps the child
    // and fills status and usage.
    if (result.killed || result.timed_out) {
      ::kill(-pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(poll_interval);
  }
  // A killed or timed-out run dies of SIGKILL (9), so it reports 128 + 9 = 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // For example, an ru_maxrss of 2048 gives 2 097 152 bytes.
  result.peak_memory_bytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux gives KiB
  result.output = output.Text();
  // Each log file is read from its earlier size on: a file grown from 100 to 150 bytes adds its
  // last 50, a new file adds all of it, and an unchanged or shrunk file adds nothing. The map is
  // ordered by path, so the texts join in name order.
  for (const auto& [file, size] : FileSizes(options.log_folder)) {
    auto before = logs_before.find(file);
    std::uintmax_t offset = before == logs_before.end() ? 0 : before->second;
    if (size > offset) result.log += ReadFileFrom(file, offset);
  }
  if (options.dump) result.dump = DumpHostRoot();
  return result;
}

nlohmann::json DumpHostRoot() {
  // Started directly, not through a shell, so that the dump lists only the machine's programs.
  auto shown = RunProgram(WINHOST_TOOL, {.arguments = {"show", "--json"}, .timeout_seconds = 60, .dump = false});
  // Any nonzero exit throws with the tool's output, 137 from the 60 s time-out kill included;
  // parse also throws on output that is not JSON.
  if (shown.exit_code != 0) throw std::runtime_error("winhost show --json failed: " + shown.output);
  return nlohmann::json::parse(shown.output);
}

// The walk covers the union of section names, so a section on one side only is listed too, with
// null for the missing side. With an object in `after` only, the section is reported as before
// null, after the object, because null is not an object.
nlohmann::json DiffDumps(const nlohmann::json& before, const nlohmann::json& after) {
  nlohmann::json diff = nlohmann::json::object();
  // update lays after's keys over a copy of before; the copy is used only for its key set.
  nlohmann::json sections = before;
  sections.update(after);
  for (const auto& [name, ignored] : sections.items()) {
    if (name == "root" || name == "processes") continue;
    const auto& old_value = before.contains(name) ? before[name] : nlohmann::json();
    const auto& new_value = after.contains(name) ? after[name] : nlohmann::json();
    if (old_value == new_value) continue;
    // Each registry key of either side is one view or hive, compared with DiffObjects against {}
    // when one side lacks it; views with no change are dropped.
    if (name == "registry") {
      // One level deeper: the views and the users' hives.
      nlohmann::json views = nlohmann::json::object();
      nlohmann::json names = old_value;
      names.update(new_value);
      for (const auto& [view, unused] : names.items()) {
        auto view_diff = DiffObjects(old_value.value(view, nlohmann::json::object()),
                                     new_value.value(view, nlohmann::json::object()));
        if (!view_diff.empty()) views[view] = view_diff;
      }
      diff[name] = views;
    } else if (old_value.is_object() && new_value.is_object()) {
      diff[name] = DiffObjects(old_value, new_value);
    } else {
      // Arrays, scalars and sections missing on one side are reported whole, before and after.
      diff[name] = {{"before", old_value}, {"after", new_value}};
    }
  }
  return diff;
}

PROCESS_INFORMATION StartProgram(const fs::path& program, const std::wstring& arguments) {
  // The path is quoted so that spaces stay inside it; the arguments follow after one space as they
  // are and must carry their own quoting.
  std::wstring command_line = L"\"" + FromPath(program) + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  STARTUPINFOW startup;
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    throw std::runtime_error("cannot start " + program.string() + ": error " + std::to_string(GetLastError()));
  }
  // Nulled after closing, so that only hProcess is left for the caller to close.
  CloseHandle(started.hThread);
  started.hThread = nullptr;
  return started;
}

}  // namespace winhost::testing
