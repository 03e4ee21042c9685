// Processes of the host: list, start, kill, recorded starts; and "probe", a small program for
// tests (it reports its arguments, exits with a code, sleeps, or leaves a grandchild behind).
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "commands.h"
#include "winhost/errors.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/program-image.h"
#include "winhost/shell.h"
#include "winhost/text.h"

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

void PrintProcesses() {
  for (const auto& entry : OtherProcesses()) {
    std::cout << "  " << entry.th32ProcessID << "\t" << entry.th32ParentProcessID << "\t"
              << Narrow(entry.szExeFile) << "\n";
  }
}

int Ps(const Arguments& words) {
  Expect(words.empty(), "ps");
  PrintProcesses();
  return 0;
}

int Start(const Arguments& words) {
  Expect(words.size() == 1, "start COMMAND-LINE   (one word, split by the Windows rule)");
  std::wstring line = FromUtf8(words[0]);
  STARTUPINFOW startup;
  startup.cb = sizeof startup;
  SECURITY_ATTRIBUTES security;
  PROCESS_INFORMATION info;
  // The program must not keep our output open: whoever reads it would wait for the program too.
  std::cout.flush();
  int saved[3];
  for (int fd : {0, 1, 2}) saved[fd] = ::dup(fd);
  int null = ::open("/dev/null", O_RDWR);
  for (int fd : {0, 1, 2}) ::dup2(null, fd);
  BOOL started = CreateProcessW(nullptr, line.data(), &security, &security, FALSE, 0, nullptr, nullptr, &startup, &info);
  DWORD error = GetLastError();
  for (int fd : {0, 1, 2}) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  ::close(null);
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
    {"ps", "ps   (processes of this host: pid, parent, name)", Ps},
    {"start", "start COMMAND-LINE   (a Windows command line as one word; prints the pid)", Start},
    {"kill", "kill PID", Kill},
    {"process-starts", "process-starts   (every recorded start: pid, flags, show command, command line)",
     ProcessStarts},
    {"shell-requests", "shell-requests   (what the desktop user's shell was asked to run: user, verb, file, ...)",
     ShellRequests},
    {"program-image", "program-image LINUX-PROGRAM IMAGE   (writes the program as a program of this host, \"MZ\" first)",
     ProgramImage, RootUse::kNone},
    {"probe", "probe args FILE [ARG...] | exit CODE | sleep MS | touch-after MS FILE | tree MS FILE", Probe,
     RootUse::kNone},
});

const JsonSectionRegistration process_json("processes", [] {
  nlohmann::json processes = nlohmann::json::array();
  for (const auto& entry : OtherProcesses()) {
    processes.push_back({{"pid", entry.th32ProcessID}, {"parent", entry.th32ParentProcessID}, {"name", Narrow(entry.szExeFile)}});
  }
  return processes;
});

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
