// Processes of the host: list (with the account each runs as), start, kill, recorded starts,
// a program opened through the desktop user's shell; and "probe", a small program for tests (it
// reports its arguments, exits with a code, sleeps, or leaves a grandchild behind).
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "commands.h"
#include "winhost/errors.h"
#include "winhost/com.h"
#include "winhost/folders.h"
#include "winhost/handles.h"
#include "winhost/identity.h"
#include "winhost/process.h"
#include "winhost/profile.h"
#include "winhost/program-image.h"
#include "winhost/shell-windows.h"
#include "winhost/shell.h"
#include "winhost/text.h"
#include "winhost/windows-and-messages.h"

extern char** environ;

namespace winhost::tool {
namespace {

std::string Narrow(const std::wstring& text) { return ToUtf8(text); }

// The processes of the host but the tool itself.
std::vector<PROCESSENTRY32W> OtherProcesses() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("no process snapshot");
  std::vector<PROCESSENTRY32W> processes;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID != static_cast<DWORD>(::getpid())) processes.push_back(entry);
  }
  CloseHandle(snapshot);
  return processes;
}

// Runs `start_program` with the standard descriptors on /dev/null: a program it starts must not
// keep our output open, or whoever reads it would wait for the program too.
void WithoutOurOutput(const std::function<void()>& start_program) {
  std::cout.flush();
  int saved[3];
  for (int fd : {0, 1, 2}) saved[fd] = ::dup(fd);
  int null = ::open("/dev/null", O_RDWR);
  for (int fd : {0, 1, 2}) ::dup2(null, fd);
  start_program();
  for (int fd : {0, 1, 2}) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  ::close(null);
}

// What a process's environment says of it: the variable's value, if set.
std::optional<std::string> EnvironmentValue(DWORD pid, const std::string& variable) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string prefix = variable + "=";
  for (std::string entry; std::getline(in, entry, '\0');) {
    if (entry.rfind(prefix, 0) == 0) return entry.substr(prefix.size());
  }
  return std::nullopt;
}

// A process as "ps" shows it: who it runs as (a standard user's limited token, else elevated as
// the process account), the file it was started from, and the desktop user whose shell started
// it, when his shell did.
struct ProcessView {
  DWORD pid = 0;
  DWORD parent = 0;
  std::string name;
  std::string path;
  std::string user;
  bool elevated = true;
  std::optional<std::string> shell_of;
};

std::vector<ProcessView> ProcessViews() {
  std::map<DWORD, std::optional<std::string>> shell_starts;  // the latest start of each pid
  for (const auto& start : GetProcessStarts()) {
    shell_starts[start.pid] = start.desktop_user ? std::optional(Narrow(*start.desktop_user)) : std::nullopt;
  }
  std::vector<ProcessView> views;
  for (const auto& entry : OtherProcesses()) {
    ProcessView view{entry.th32ProcessID, entry.th32ParentProcessID, Narrow(entry.szExeFile)};
    std::error_code error;
    view.path = EnvironmentValue(view.pid, kProgramImageVariable)
                    .value_or(std::filesystem::read_symlink("/proc/" + std::to_string(view.pid) + "/exe", error));
    const auto standard_user = EnvironmentValue(view.pid, kStandardUserVariable);
    view.elevated = !standard_user || standard_user->empty();
    view.user = view.elevated ? Narrow(GetProcessAccountName()) : *standard_user;
    if (const auto start = shell_starts.find(view.pid); start != shell_starts.end()) view.shell_of = start->second;
    views.push_back(std::move(view));
  }
  return views;
}

nlohmann::json ProcessesJson() {
  nlohmann::json processes = nlohmann::json::array();
  for (const auto& view : ProcessViews()) {
    processes.push_back({{"pid", view.pid},
                         {"parent", view.parent},
                         {"name", view.name},
                         {"path", view.path},
                         {"user", view.user},
                         {"elevated", view.elevated},
                         {"started_by_shell_of", view.shell_of ? nlohmann::json(*view.shell_of) : nlohmann::json()}});
  }
  return processes;
}

void PrintProcesses() {
  for (const auto& view : ProcessViews()) {
    std::cout << "  " << view.pid << "\t" << view.parent << "\t" << view.name << "\t" << view.user
              << (view.elevated ? " (elevated)" : "")
              << (view.shell_of ? "\tstarted by the desktop shell of " + *view.shell_of : std::string()) << "\n";
  }
}

int Ps(const Arguments& words) {
  Expect(words.empty() || (words.size() == 1 && words[0] == "--json"), "ps [--json]");
  if (words.empty()) {
    PrintProcesses();
  } else {
    std::cout << ProcessesJson().dump(1) << "\n";
  }
  return 0;
}

// Opens FILE as the desktop user does from his desktop: through his shell (the shell windows'
// desktop view), so that a program runs as him with his limited token.
int ShellOpen(const Arguments& words) {
  Expect(words.size() == 1 || words.size() == 2, "shell-open FILE [ARGUMENTS]");
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const auto step = [](const std::string& what, HRESULT result) {
    if (FAILED(result) || result == S_FALSE) throw std::runtime_error(what + ": " + DescribeCode(result));
  };
  try {
    ComPtr<IShellWindows> windows;
    step("no shell windows",
         CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IShellWindows::kIid, windows.PutVoid()));
    VARIANT location;
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VARIANT root;
    LONG window = 0;
    ComPtr<IDispatch> desktop;
    step("no one is signed in at the desktop",
         windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.Put()));
    ComPtr<IServiceProvider> provider;
    step("the desktop has no service provider", desktop.As(provider));
    ComPtr<IShellBrowser> browser;
    step("the desktop's browser", provider->QueryService(SID_STopLevelBrowser, IShellBrowser::kIid, browser.PutVoid()));
    ComPtr<IShellView> view;
    step("the desktop's view", browser->QueryActiveShellView(view.Put()));
    ComPtr<IDispatch> background;
    step("the view's background", view->GetItemObject(SVGIO_BACKGROUND, IDispatch::kIid, background.PutVoid()));
    ComPtr<IShellFolderViewDual> folder_view;
    step("the view's folder view", background.As(folder_view));
    ComPtr<IDispatch> application;
    step("the shell's application", folder_view->get_Application(application.Put()));
    ComPtr<IShellDispatch2> shell;
    step("the shell's dispatch", application.As(shell));
    ComBstr file(FromUtf8(words[0]));
    ComVariant arguments(FromUtf8(words.size() == 2 ? words[1] : std::string()));
    ComVariant directory(std::wstring{});
    ComVariant operation(std::wstring(L"open"));
    ComVariant show(static_cast<LONG>(SW_SHOWNORMAL));
    HRESULT opened = S_OK;
    WithoutOurOutput(
        [&] { opened = shell->ShellExecute(file.Get(), arguments.Get(), directory.Get(), operation.Get(), show.Get()); });
    step("the shell did not open " + words[0], opened);
  } catch (const std::runtime_error& error) {
    CoUninitialize();
    return Failed(error.what());
  }
  CoUninitialize();
  return 0;
}

int Start(const Arguments& words) {
  Expect(words.size() == 1, "start COMMAND-LINE   (one word, split by the Windows rule)");
  std::wstring line = FromUtf8(words[0]);
  STARTUPINFOW startup;
  startup.cb = sizeof startup;
  SECURITY_ATTRIBUTES security;
  PROCESS_INFORMATION info;
  BOOL started = FALSE;
  DWORD error = 0;
  WithoutOurOutput([&] {
    started = CreateProcessW(nullptr, line.data(), &security, &security, FALSE, 0, nullptr, nullptr, &startup, &info);
    error = GetLastError();
  });
  if (!started) return Failed("cannot start " + words[0] + ": " + DescribeCode(error));
  std::cout << info.dwProcessId << "\n";
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return 0;
}

int Kill(const Arguments& words) {
  Expect(words.size() == 1, "kill PID");
  const auto pid = static_cast<DWORD>(ParseNumber(words[0], "PID"));
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (!process) {
    if (GetLastError() == ERROR_INVALID_PARAMETER) return Failed("no process " + words[0] + " on this host (87)");
    return Failed("cannot open process " + words[0] + ": " + DescribeCode(GetLastError()));
  }
  const bool killed = TerminateProcess(process, 1);
  const DWORD error = GetLastError();
  CloseHandle(process);
  return killed ? kExitDone : Failed("cannot end process " + words[0] + ": " + DescribeCode(error));
}

int ProcessStarts(const Arguments& words) {
  Expect(words.empty(), "process-starts");
  for (const auto& start : GetProcessStarts()) {
    std::cout << start.pid << "\tflags=" << start.creation_flags << "\tshow="
              << (start.show_window ? std::to_string(*start.show_window) : std::string("-")) << "\t"
              << Narrow(start.command_line) << "\n";
  }
  return 0;
}

void PrintShellRequests() {
  for (const auto& request : GetShellRequests()) {
    std::cout << "  " << Narrow(request.user) << "\t" << Narrow(request.verb) << "\t" << Narrow(request.file)
              << "\targs=" << Narrow(request.arguments) << "\tdir=" << Narrow(request.directory)
              << "\tshow=" << request.show << "\n";
  }
}

int ShellRequests(const Arguments& words) {
  Expect(words.empty(), "shell-requests");
  PrintShellRequests();
  return 0;
}

void Sleep(const std::string& milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ParseNumber(milliseconds, "MS")));
}

// probe args FILE [ARG...]: writes the arguments after FILE, each ended by a NUL byte.
// probe exit CODE | probe sleep MS | probe touch-after MS FILE
// probe tree MS FILE: leaves a grandchild that writes FILE after MS and exits at once.
int Probe(const Arguments& words) {
  const std::string usage = "probe args FILE [ARG...] | exit CODE | sleep MS | touch-after MS FILE | tree MS FILE";
  Expect(!words.empty(), usage);
  const std::string& action = words[0];
  if (action == "args") {
    Expect(words.size() >= 2, usage);
    std::ofstream out(words[1], std::ios::binary);
    for (size_t i = 2; i < words.size(); ++i) out << words[i] << '\0';
    return out ? 0 : 1;
  }
  if (action == "exit") {
    Expect(words.size() == 2, usage);
    return static_cast<int>(ParseNumber(words[1], "CODE", 255));
  }
  if (action == "sleep") {
    Expect(words.size() == 2, usage);
    Sleep(words[1]);
    return 0;
  }
  if (action == "touch-after") {
    Expect(words.size() == 3, usage);
    Sleep(words[1]);
    std::ofstream(words[2]) << "done\n";
    return 0;
  }
  if (action == "tree") {
    Expect(words.size() == 3, usage);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string touch = "touch-after", probe = "probe", ms = words[1], file = words[2];
    char* argv[] = {self.data(), probe.data(), touch.data(), ms.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = 0;
    int result = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? 0 : 1;
  }
  Expect(false, usage);
  return 2;
}

int ProgramImage(const Arguments& words) {
  Expect(words.size() == 2, "program-image LINUX-PROGRAM IMAGE");
  try {
    WriteProgramImage(words[0], words[1]);
  } catch (const std::runtime_error& error) {
    return Failed(error.what());
  }
  return 0;
}

const CommandGroup process_commands({
    {"ps", "ps [--json]   (processes of this host: pid, parent, name, the account it runs as, elevated or not, and\n"
           "             the desktop user whose shell started it)",
     Ps},
    {"start", "start COMMAND-LINE   (a Windows command line as one word; prints the pid)", Start},
    {"kill", "kill PID", Kill},
    {"process-starts", "process-starts   (every recorded start: pid, flags, show command, command line)",
     ProcessStarts},
    {"shell-requests", "shell-requests   (what the desktop user's shell was asked to run: user, verb, file, ...)",
     ShellRequests},
    {"shell-open", "shell-open FILE [ARGUMENTS]   (opens FILE through the desktop user's shell: a program runs as him)",
     ShellOpen},
    {"program-image", "program-image LINUX-PROGRAM IMAGE   (writes the program as a program of this host, \"MZ\" first)",
     ProgramImage, RootUse::kNone},
    {"probe", "probe args FILE [ARG...] | exit CODE | sleep MS | touch-after MS FILE | tree MS FILE", Probe,
     RootUse::kNone},
});

const JsonSectionRegistration process_json("processes", ProcessesJson);

const ShowSectionRegistration process_section(40, [] {
  std::cout << "== processes\n";
  PrintProcesses();
  if (!GetShellRequests().empty()) {
    std::cout << "== desktop shell requests\n";
    PrintShellRequests();
  }
});

}  // namespace
}  // namespace winhost::tool
