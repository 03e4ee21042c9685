/*
 * Gives a Windows-style process API (CreateProcessW, waits, exit codes, termination, jobs,
 * completion ports and Toolhelp snapshots) on top of Linux processes, /proc and process groups.
 * Each Windows handle maps to a HandleObject subclass held by RegisterHandle and looked up by type
 * through Lookup. A process started here is backed by a ChildProcess from Spawn, while one opened
 * by pid is checked through /proc alone. A job is a process group whose end is found by polling,
 * and a completion port reports it. Only processes of this host count as visible: the current one,
 * and any whose environment names the same canonical host root. Every start is also logged in the
 * host database for GetProcessStarts.
 */
#include "winhost/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "last-error.h"
#include "schema.h"
#include "shell-opener.h"
#include "spawn.h"
#include "winhost/command-line.h"
#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/host-root.h"
#include "winhost/identity.h"
#include "winhost/program-image.h"
#include "winhost/text.h"

// The process's own environment, copied for a desktop-user start when StartAsDesktopUser leaves
// the request's environment empty.
extern char** environ;

namespace winhost {
namespace fs = std::filesystem;
namespace {

// How long WaitForSingleObject and GetQueuedCompletionStatus sleep between checks, which bounds
// how late they notice an exit.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// desktop_user_starts.start_id holds the id of a process_starts row, so a start made for a desktop
// user gets one row in each table.
const char* const kProcessSchema = R"sql(
    CREATE TABLE IF NOT EXISTS process_starts(id INTEGER PRIMARY KEY AUTOINCREMENT, pid INTEGER NOT NULL,
                                              command_line TEXT NOT NULL, creation_flags INTEGER NOT NULL,
                                              show_window INTEGER);
    CREATE TABLE IF NOT EXISTS desktop_user_starts(start_id INTEGER PRIMARY KEY, user TEXT NOT NULL);
  )sql";

// Makes sure the process tables exist on the shared host database before every use, so callers
// never need their own setup step.
Database& ProcessDatabase() {
  auto& db = HostDatabase();
  db.EnsureSchema("processes", kProcessSchema);
  return db;
}

// A process as a handle sees it: one this process started, or another one of the host.
class ProcessObject : public HandleObject {
 public:
  // The child-backed form: its exit code and terminate code belong to the ChildProcess, which Poll
  // and SetTerminateCode reach.
  explicit ProcessObject(std::shared_ptr<ChildProcess> child) : child_(std::move(child)), pid_(child_->pid()) {}
  // The pid-only form, for a host process that this process did not start; its exit is found
  // through /proc.
  explicit ProcessObject(pid_t pid) : pid_(pid) {}

  pid_t pid() const { return pid_; }
  const std::shared_ptr<ChildProcess>& child() const { return child_; }

  // For a pid-only object the first check that finds the process gone fixes the exit code for
  // good: the code TerminateProcess set, or 0 otherwise. Before that it yields nullopt, meaning
  // still running.
  std::optional<DWORD> ExitCode() {
    if (child_) return child_->Poll();
    std::lock_guard lock(mutex_);
    if (!exit_code_ && !IsAlive()) exit_code_ = terminate_code_.value_or(0);
    return exit_code_;
  }

  void SetTerminateCode(DWORD code) {
    if (child_) return child_->SetTerminateCode(code);
    std::lock_guard lock(mutex_);
    terminate_code_ = code;
  }

 private:
  // Another process's child: alive while /proc shows it and it is not a zombie.
  bool IsAlive() const {
    // A missing /proc entry leaves the text empty, so rfind fails and the process counts as not
    // alive.
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter sits two characters after the last ')', because the command name in
    // parentheses may itself hold ')' or spaces. In "12 (a) b) S 1" the last ')' is followed by "
    // S", so the state is 'S' and the process is alive. 'Z' and 'X' count as ended.
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
  }

  std::shared_ptr<ChildProcess> child_;
  pid_t pid_;
  std::mutex mutex_;
  std::optional<DWORD> exit_code_;
  std::optional<DWORD> terminate_code_;
};

// The thread handle of a started process: it shares the process's ChildProcess, and ResumeThread
// releases the child through it.
class ThreadObject : public HandleObject {
 public:
  explicit ThreadObject(std::shared_ptr<ChildProcess> child) : child(std::move(child)) {}
  std::shared_ptr<ChildProcess> child;
};

class JobObject : public HandleObject {
 public:
  std::mutex mutex;
  // Zero until AssignProcessToJobObject succeeds once; HasEnded treats a zero group as a job that
  // never started.
  pid_t group = 0;  // the process group: the pid of the first process that joined
  // Set once the end has been returned, so each job reports its end at most one time.
  bool empty_reported = false;

  // True once the job had processes and none is left. Reaps the tree's ended processes.
  bool HasEnded() {
    std::lock_guard lock(mutex);
    // A job that never had a process, or one already reported, never ends again.
    if (group == 0 || empty_reported) return false;
    ReapGroup(group);
    // Signal 0 only probes: success or any error other than ESRCH means some member of the group
    // still exists. The group is reaped first so ended members that remain as zombies do not keep
    // the job alive.
    if (::kill(-group, 0) == 0 || errno != ESRCH) return false;
    empty_reported = true;
    return true;
  }
};

// A completion port holds only its job associations; GetQueuedCompletionStatus polls those jobs
// instead of receiving messages.
class PortObject : public HandleObject {
 public:
  struct Association {
    // Weak, so a port does not keep a job alive; an expired job is skipped when the port is
    // polled.
    std::weak_ptr<JobObject> job;
    ULONG_PTR key;
  };
  std::mutex mutex;
  std::vector<Association> associations;
};

class SnapshotObject : public HandleObject {
 public:
  std::vector<PROCESSENTRY32W> entries;
  // Index of the entry that Process32NextW returns next; Process32FirstW resets it to 0.
  size_t next = 0;
};

struct HostProcess {
  pid_t pid;
  pid_t parent;
  std::string exe;   // full path of the executable
  std::wstring name;  // its file name
};

// Reads a whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Resolves symlinks and dot parts so that paths can be compared as strings; on error the path is
// returned unchanged.
std::string Canonical(const std::string& path) {
  std::error_code error;
  auto canonical = fs::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

// /proc/<pid>/environ is a run of NUL-terminated NAME=value entries. Only the first entry named
// kRootVariable is checked, and its canonical value must equal root exactly. An unreadable
// environ, such as another user's, reads as empty and gives false.
bool NamesRoot(pid_t pid, const std::string& root) {
  auto environment = ReadWhole("/proc/" + std::to_string(pid) + "/environ");
  const std::string prefix = std::string(kRootVariable) + "=";
  for (size_t start = 0; start < environment.size();) {
    size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(start, prefix.size(), prefix) == 0) {
      return Canonical(environment.substr(start + prefix.size(), end - start - prefix.size())) == root;
    }
    start = end + 1;
  }
  return false;
}

std::optional<HostProcess> DescribeProcess(pid_t pid, const std::string& root) {
  std::error_code error;
  auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  // No parent is read for a process that is not listed.
  if (error) return std::nullopt;  // gone, a zombie, or another user's
  // The current process always counts as a host process, even without the root variable.
  if (pid != ::getpid() && !NamesRoot(pid, root)) return std::nullopt;
  HostProcess process{pid, 0, exe.string(), {}};
  process.name = FromUtf8(ProgramFileName(exe).string());
  auto stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  // After the last ')' the stat text reads " S ppid ...", so the parent pid starts four characters
  // on. For "42 (x) S 7 ..." close is 5, close+4 points at '7', and atoi stops at the following
  // space. If the text is too short, the parent stays 0.
  if (close != std::string::npos && close + 4 < stat.size()) {
    process.parent = static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
  }
  return process;
}

std::vector<HostProcess> ListHostProcesses() {
  auto root = Canonical(HostRoot().string());
  std::vector<pid_t> pids;
  std::error_code error;
  // If /proc cannot be listed, the error form leaves the loop empty and no processes are returned.
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    auto name = entry.path().filename().string();
    // Only all-digit entries of /proc are processes; names like "self" or "sys" are skipped.
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      pids.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
    }
  }
  // Sorted ascending, so snapshots list processes in pid order and not in directory order.
  std::sort(pids.begin(), pids.end());
  std::vector<HostProcess> processes;
  for (pid_t pid : pids) {
    if (auto process = DescribeProcess(pid, root)) processes.push_back(*process);
  }
  return processes;
}

// An unreadable exe link leaves an empty path, so the name is empty.
std::string ProcessName(pid_t pid) {
  std::error_code error;
  auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return ProgramFileName(exe).string();
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The program token of a command line as Windows reads it, and the text after it.
std::pair<std::wstring, std::wstring> SplitProgram(const std::wstring& line) {
  // Leading spaces and tabs are skipped. A quoted token ends at the next quote, and the rest
  // starts right after it. An unquoted token ends at the first blank, and the rest keeps that
  // blank. For `"C:\a b\x.exe" -y` this gives `C:\a b\x.exe` and ` -y`. An unclosed quote makes
  // the whole remainder the program, with no rest.
  size_t i = 0;
  while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
  if (i < line.size() && line[i] == L'"') {
    size_t close = line.find(L'"', i + 1);
    if (close == std::wstring::npos) return {line.substr(i + 1), {}};
    return {line.substr(i + 1, close - i - 1), line.substr(close + 1)};
  }
  size_t end = line.find_first_of(L" \t", i);
  if (end == std::wstring::npos) return {line.substr(i), {}};
  return {line.substr(i, end - i), line.substr(end)};
}

// Where Windows would find the program; empty when it exists nowhere.
fs::path ResolveProgram(const std::wstring& program) {
  auto exists = [](const fs::path& p) {
    std::error_code error;
    return fs::exists(p, error);
  };
  auto candidates = [&](const std::wstring& text) -> fs::path {
    // IsSeparator accepts both slashes, so a name with a backslash is treated as a path and not as
    // a bare name.
    if (std::none_of(text.begin(), text.end(), IsSeparator)) {
      // A bare name: the starting program's folder, then the current folder.
      auto own = fs::path(ToUtf8(GetModuleFileNameW())).parent_path() / ToUtf8(text);
      if (exists(own)) return own;
      auto here = fs::current_path() / ToUtf8(text);
      return exists(here) ? here : fs::path();
    }
    // A path is made absolute against the current folder. A backslash is an ordinary character on
    // Linux, so `sub\tool.exe` fails here and is found only by the forward-slash retry below.
    fs::path path = fs::absolute(fs::path(ToUtf8(text)));
    return exists(path) ? path : fs::path();
  };
  if (auto found = candidates(program); !found.empty()) return found;
  // Windows accepts either separator.
  std::wstring forward = program;
  std::replace(forward.begin(), forward.end(), L'\\', L'/');
  // The retry runs only when the program held a backslash; otherwise the first result, empty,
  // stands.
  return forward == program ? fs::path() : candidates(forward);
}

// show_window is stored only when the startup info asks for it with STARTF_USESHOWWINDOW;
// otherwise it is NULL, and GetProcessStarts leaves it unset.
void RecordStart(pid_t pid, const std::wstring& command_line, DWORD flags, const STARTUPINFOW* startup) {
  auto st = ProcessDatabase().Prepare(
      "INSERT INTO process_starts(pid, command_line, creation_flags, show_window) VALUES(?, ?, ?, ?)");
  st.Bind(1, static_cast<std::int64_t>(pid)).Bind(2, ToUtf8(command_line)).Bind(3, static_cast<std::int64_t>(flags));
  if (startup && (startup->dwFlags & STARTF_USESHOWWINDOW)) {
    st.Bind(4, static_cast<std::int64_t>(startup->wShowWindow));
  } else {
    st.BindNull(4);
  }
  st.Run();
}

// A start the desktop user's shell made for him: his limited token.
void RecordDesktopUserStart(const std::wstring& user) {
  auto& db = ProcessDatabase();
  // last_insert_rowid() takes the id of the process_starts row that RecordStart just inserted, so
  // this must run right after RecordStart on the same connection, with no insert between them.
  db.Prepare("INSERT INTO desktop_user_starts(start_id, user) VALUES(last_insert_rowid(), ?)").Bind(1, ToUtf8(user)).Run();
}

template <typename T>
std::shared_ptr<T> Lookup(HANDLE handle) {
  // A handle that LookupHandleAs does not yield as type T, whether unknown or of another kind,
  // fails with ERROR_INVALID_HANDLE.
  auto object = LookupHandleAs<T>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace

BOOL CreateProcessW(const wchar_t* application_name, wchar_t* command_line, SECURITY_ATTRIBUTES*,
                    SECURITY_ATTRIBUTES*, BOOL, DWORD creation_flags, void* environment,
                    const wchar_t* current_directory, STARTUPINFOW* startup_info,
                    PROCESS_INFORMATION* process_information) {
  // The security attributes and the inherit flag are ignored.
  if (!process_information || (!command_line && !application_name)) return Fail(ERROR_INVALID_PARAMETER);
  std::wstring line = command_line ? command_line : L"";
  // The command line is always split. When application_name is given, it picks the program, but
  // the command line's first token still becomes argv[0].
  auto [token, rest] = SplitProgram(line);
  std::wstring program_text = application_name ? std::wstring(application_name) : token;
  if (program_text.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  // The file name is the text after the last separator: for `C:\x\y.exe` the reverse search stops
  // at the last backslash, whose base() is just past it, giving `y.exe`. With no separator,
  // rend().base() is the beginning, so the whole text is kept.
  std::wstring file_name = program_text.substr(
      std::find_if(program_text.rbegin(), program_text.rend(), IsSeparator).base() - program_text.begin());
  // Injected faults are keyed by the file name and checked before anything is resolved or started.
  if (auto fault = TakeFault("CreateProcessW", ToUtf8(file_name))) return Fail(static_cast<DWORD>(*fault));
  if (environment) return Fail(ERROR_INVALID_PARAMETER);  // no caller passes its own block

  fs::path program = ResolveProgram(program_text);
  if (program.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  std::error_code error;
  // A folder found under the program's name is refused as access denied, not as not found.
  if (fs::is_directory(program, error)) return Fail(ERROR_ACCESS_DENIED);
  if (!MakeRunnable(program)) return Fail(ERROR_ACCESS_DENIED);

  SpawnRequest request;
  request.program = program;
  // argv[0] is the token as the caller wrote it, or the application name when the command line has
  // no token.
  request.arguments.push_back(ToUtf8(token.empty() ? program_text : token));
  for (const auto& argument : SplitCommandLine(rest)) request.arguments.push_back(ToUtf8(argument));
  // An empty current-directory string is treated the same as none.
  if (current_directory && *current_directory) {
    request.directory = ToUtf8(current_directory);
    if (!fs::is_directory(request.directory, error)) return Fail(ERROR_DIRECTORY_INVALID);
  }
  // Other creation flags are not acted on; they are only recorded with the start.
  request.suspended = (creation_flags & CREATE_SUSPENDED) != 0;

  int start_error = 0;
  auto child = Spawn(request, &start_error);
  if (!child) return Fail(StartErrorFromErrno(start_error));
  // The command line is logged as the caller passed it, not as it was resolved.
  RecordStart(child->pid(), line, creation_flags, startup_info);
  process_information->hProcess = RegisterHandle(std::make_shared<ProcessObject>(child));
  process_information->hThread = RegisterHandle(std::make_shared<ThreadObject>(child));
  process_information->dwProcessId = static_cast<DWORD>(child->pid());
  // Each process has a single thread here, so its thread id is given as the pid.
  process_information->dwThreadId = static_cast<DWORD>(child->pid());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Returns an error code rather than a BOOL and gives no handles, so the caller cannot wait on what
// it starts.
DWORD StartProgramForDesktopUser(const std::wstring& program, const std::wstring& arguments,
                                 const std::wstring& directory, int show, const std::wstring& user) {
  SpawnRequest request;
  request.program = ResolveProgram(program);
  if (request.program.empty()) return ERROR_FILE_NOT_FOUND;
  if (!MakeRunnable(request.program)) return ERROR_ACCESS_DENIED;
  // argv[0] is the program text as given, not the path it resolved to.
  request.arguments.push_back(ToUtf8(program));
  for (const auto& argument : SplitCommandLine(arguments)) request.arguments.push_back(ToUtf8(argument));
  std::error_code error;
  if (!directory.empty()) {
    request.directory = ToUtf8(directory);
    if (!fs::is_directory(request.directory, error)) return ERROR_DIRECTORY_INVALID;
  }
  StartAsDesktopUser(request, user);
  if (request.environment.empty()) {
    // A null environ or an empty one leaves the environment empty.
    for (char** entry = environ; entry && *entry; ++entry) request.environment.emplace_back(*entry);
  }
  // His shell runs with his limited token: so does what it starts.
  std::erase_if(request.environment, [](const std::string& entry) {
    // Any inherited entry for kStandardUserVariable is dropped, so the child sees exactly one,
    // naming this user.
    return entry.rfind(std::string(kStandardUserVariable) + "=", 0) == 0;
  });
  request.environment.push_back(std::string(kStandardUserVariable) + "=" + ToUtf8(user));

  int start_error = 0;
  auto child = Spawn(request, &start_error);
  if (!child) return StartErrorFromErrno(start_error);
  STARTUPINFOW startup;
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  // The log gets a rebuilt command line: the program quoted, then a space and the arguments when
  // there are any. Creation flags are logged as 0, and show is kept as the requested window state.
  RecordStart(child->pid(), L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments), 0, &startup);
  // Must follow RecordStart directly, because it links to that row through last_insert_rowid().
  RecordDesktopUserStart(user);
  return ERROR_SUCCESS;
}

DWORD ResumeThread(HANDLE thread) {
  if (auto fault = TakeFault("ResumeThread")) {
    SetLastError(static_cast<DWORD>(*fault));
    // 0xFFFFFFFF is the failure result, returned both for an injected fault and for an unknown
    // handle.
    return 0xFFFFFFFF;
  }
  auto object = Lookup<ThreadObject>(thread);
  if (!object) return 0xFFFFFFFF;
  // 1 when Release reports that the child was held suspended, 0 when it was already running.
  return object->child->Release() ? 1 : 0;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // Only process handles can be waited on; a thread, job or port handle fails with WAIT_FAILED.
  auto process = Lookup<ProcessObject>(handle);
  if (!process) return WAIT_FAILED;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The exit is checked before the deadline, so a zero timeout still tests once. A process that
  // has already ended gives WAIT_OBJECT_0 even with milliseconds 0.
  while (!process->ExitCode()) {
    if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(kPollInterval);
  }
  return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE handle, DWORD* exit_code) {
  auto process = Lookup<ProcessObject>(handle);
  // A valid handle with a null output pointer fails without setting a last error.
  if (!process || !exit_code) return FALSE;
  *exit_code = process->ExitCode().value_or(STILL_ACTIVE);
  return TRUE;
}

DWORD GetProcessId(HANDLE handle) {
  auto process = Lookup<ProcessObject>(handle);
  return process ? static_cast<DWORD>(process->pid()) : 0;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD process_id) {
  auto pid = static_cast<pid_t>(process_id);
  // Only host processes can be opened: a pid of 0 or less, a pid that does not exist, or another
  // program's process all give ERROR_INVALID_PARAMETER. The requested access and the inherit flag
  // are ignored.
  auto described = pid > 0 ? DescribeProcess(pid, Canonical(HostRoot().string())) : std::nullopt;
  if (!described) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (auto fault = TakeFault("OpenProcess", ToUtf8(described->name))) {
    SetLastError(static_cast<DWORD>(*fault));
    return nullptr;
  }
  // A pid that this process started gets the child-backed object, so its exit code is the child's
  // real one and not the /proc fallback of 0.
  auto child = FindChild(pid);
  return RegisterHandle(child ? std::make_shared<ProcessObject>(child) : std::make_shared<ProcessObject>(pid));
}

BOOL TerminateProcess(HANDLE handle, UINT exit_code) {
  auto process = Lookup<ProcessObject>(handle);
  if (!process) return FALSE;
  if (auto fault = TakeFault("TerminateProcess", ProcessName(process->pid()))) {
    return Fail(static_cast<DWORD>(*fault));
  }
  // A process that has already ended cannot be terminated, so its first exit code stays as it was.
  if (process->ExitCode()) return Fail(ERROR_ACCESS_DENIED);
  // The code is set before the kill, so the exit seen after SIGKILL reports the requested code.
  process->SetTerminateCode(exit_code);
  if (::kill(process->pid(), SIGKILL) != 0) return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

HANDLE CreateJobObjectW(void*, const wchar_t*) {
  if (auto fault = TakeFault("CreateJobObjectW")) {
    SetLastError(static_cast<DWORD>(*fault));
    return nullptr;
  }
  return RegisterHandle(std::make_shared<JobObject>());
}

BOOL SetInformationJobObject(HANDLE job, int information_class, void* information, DWORD length) {
  if (auto fault = TakeFault("SetInformationJobObject")) return Fail(static_cast<DWORD>(*fault));
  auto object = Lookup<JobObject>(job);
  if (!object) return FALSE;
  // Only the completion-port association class is accepted; any other class, a null buffer or a
  // short length fails with ERROR_INVALID_PARAMETER.
  if (information_class != JobObjectAssociateCompletionPortInformation || !information ||
      length < sizeof(JOBOBJECT_ASSOCIATE_COMPLETION_PORT)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  auto* association = static_cast<JOBOBJECT_ASSOCIATE_COMPLETION_PORT*>(information);
  auto port = Lookup<PortObject>(association->CompletionPort);
  if (!port) return FALSE;
  std::lock_guard lock(port->mutex);
  // Each call adds an association, so the same port can hold several for one job, each with its
  // own key.
  port->associations.push_back({object, reinterpret_cast<ULONG_PTR>(association->CompletionKey)});
  return TRUE;
}

BOOL AssignProcessToJobObject(HANDLE job, HANDLE process) {
  if (auto fault = TakeFault("AssignProcessToJobObject")) return Fail(static_cast<DWORD>(*fault));
  auto object = Lookup<JobObject>(job);
  auto target = Lookup<ProcessObject>(process);
  if (!object || !target) return FALSE;
  // A process group can only be joined before the program runs (before its exec).
  if (!target->child() || !target->child()->IsSuspended()) return Fail(ERROR_ACCESS_DENIED);
  std::lock_guard lock(object->mutex);
  // The first process assigned becomes the group leader, and later ones join its group. The group
  // is saved only after setpgid succeeds, so a failed first assignment leaves the job without a
  // group.
  pid_t group = object->group ? object->group : target->pid();
  if (::setpgid(target->pid(), group) != 0) return Fail(ERROR_ACCESS_DENIED);
  object->group = group;
  // Orphans of the tree come to us, so they are waited for and reaped here.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  return TRUE;
}

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR, DWORD) {
  if (auto fault = TakeFault("CreateIoCompletionPort")) {
    SetLastError(static_cast<DWORD>(*fault));
    return nullptr;
  }
  // Only a new port that is not tied to any file can be made; INVALID_HANDLE_VALUE with no
  // existing port is the only accepted form.
  if (file != INVALID_HANDLE_VALUE || existing_port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return RegisterHandle(std::make_shared<PortObject>());
}

BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped,
                               DWORD milliseconds) {
  // On an injected fault, overlapped gets this non-null static, so the caller sees a failed
  // dequeue rather than a failed port.
  static OVERLAPPED failed_port;
  if (overlapped) *overlapped = nullptr;
  if (auto fault = TakeFault("GetQueuedCompletionStatus")) {
    if (overlapped) *overlapped = &failed_port;
    return Fail(static_cast<DWORD>(*fault));
  }
  auto object = Lookup<PortObject>(port);
  if (!object) return FALSE;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    std::vector<PortObject::Association> associations;
    {
      std::lock_guard lock(object->mutex);
      // The associations are copied so the port lock is not held while HasEnded takes each job's
      // lock and reaps.
      associations = object->associations;
    }
    for (const auto& association : associations) {
      auto job = association.job.lock();
      // The first job found ended is returned, and HasEnded marks it reported, so the next call
      // moves on to another job or waits.
      if (job && job->HasEnded()) {
        if (bytes) *bytes = JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO;
        if (key) *key = association.key;
        return TRUE;
      }
    }
    // A timeout returns FALSE with WAIT_TIMEOUT as the last error and overlapped left null.
    if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) return Fail(WAIT_TIMEOUT);
    std::this_thread::sleep_for(kPollInterval);
  }
}

HANDLE CreateToolhelp32Snapshot(DWORD, DWORD) {
  if (auto fault = TakeFault("CreateToolhelp32Snapshot")) {
    SetLastError(static_cast<DWORD>(*fault));
    return INVALID_HANDLE_VALUE;
  }
  // Ended children are reaped first, so they do not linger as zombies; DescribeProcess drops those
  // anyway, since their exe link cannot be read.
  ReapEndedChildren();
  auto snapshot = std::make_shared<SnapshotObject>();
  for (const auto& process : ListHostProcesses()) {
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(PROCESSENTRY32W);
    entry.cntThreads = 1;
    entry.th32ProcessID = static_cast<DWORD>(process.pid);
    entry.th32ParentProcessID = static_cast<DWORD>(process.parent);
    // The name is cut to one less than the length of szExeFile.
    auto name = process.name.substr(0, std::size(entry.szExeFile) - 1);
    std::copy(name.begin(), name.end(), entry.szExeFile);
    snapshot->entries.push_back(entry);
  }
  return RegisterHandle(snapshot);
}

namespace {
BOOL NextEntry(HANDLE handle, PROCESSENTRY32W* entry, bool first) {
  auto snapshot = Lookup<SnapshotObject>(handle);
  if (!snapshot) return FALSE;
  // dwSize must be set to the exact structure size, as Toolhelp callers do before the first call.
  if (!entry || entry->dwSize != sizeof(PROCESSENTRY32W)) return Fail(ERROR_BAD_LENGTH);
  if (first) snapshot->next = 0;
  // ERROR_NO_MORE_FILES marks the end of the list, including for an empty snapshot.
  if (snapshot->next >= snapshot->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *entry = snapshot->entries[snapshot->next++];
  return TRUE;
}
}  // namespace

BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) { return NextEntry(snapshot, entry, true); }
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) { return NextEntry(snapshot, entry, false); }

namespace {
// Linux refuses to open a file for writing while some process runs it (ETXTBSY): one call rules
// out almost every file without reading every process's executable link.
bool MayBeRunning(const fs::path& path) {
  struct stat info {};
  // A missing or non-regular file cannot be a running program.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // O_NONBLOCK keeps the open from waiting on a FIFO or a device. A successful open proves no
  // process runs the file, so it is closed at once.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  // Every failure other than ENOENT counts as maybe running, ETXTBSY and also permission errors,
  // so that the full scan settles it.
  return errno != ENOENT;
}

// Whether a process of this host runs a file whose path `runs` accepts.
bool AnyProcessRuns(const std::function<bool(const std::string&)>& runs) {
  auto root = Canonical(HostRoot().string());
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    auto name = entry.path().filename().string();
    // Only the first character is checked; the exe link read then fails for any non-process entry.
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    // The cheap test first: most processes run something else.
    auto exe = fs::read_symlink(entry.path() / "exe", error);
    if (error || !runs(exe.string())) continue;
    pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
    // A matching exe counts only for the current process or a process of this host root.
    if (pid == ::getpid() || NamesRoot(pid, root)) return true;
  }
  return false;
}
}  // namespace

bool IsRunningExecutable(const fs::path& path) {
  if (!MayBeRunning(path)) return false;
  // The link text from /proc is compared by exact string match, so the path is made canonical to
  // match it.
  auto wanted = Canonical(fs::absolute(path).string());
  return AnyProcessRuns([&](const std::string& exe) { return exe == wanted; });
}

bool AnyRunningExecutableBelow(const fs::path& folder) {
  // The trailing '/' keeps a sibling such as /a/bc from matching the folder /a/b. No MayBeRunning
  // shortcut is used here, so every process's link is read.
  const std::string prefix = Canonical(fs::absolute(folder).string()) + "/";
  return AnyProcessRuns([&](const std::string& exe) { return exe.compare(0, prefix.size(), prefix) == 0; });
}

std::vector<ProcessStart> GetProcessStarts() {
  std::vector<ProcessStart> starts;
  auto st = ProcessDatabase().Prepare(
      "SELECT pid, command_line, creation_flags, show_window, user FROM process_starts "
      "LEFT JOIN desktop_user_starts ON start_id = id ORDER BY id");
  while (st.Step()) {
    ProcessStart start{static_cast<DWORD>(st.Int(0)), FromUtf8(st.Text(1)), static_cast<DWORD>(st.Int(2)), {}};
    if (!st.IsNull(3)) start.show_window = static_cast<WORD>(st.Int(3));
    if (!st.IsNull(4)) start.desktop_user = FromUtf8(st.Text(4));
    starts.push_back(start);
  }
  return starts;
}

}  // namespace winhost
