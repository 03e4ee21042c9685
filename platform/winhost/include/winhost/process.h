#pragma once
// Processes of the simulated machine: real Linux processes started from a Windows command line
// (split by the Windows rule, never through a shell, no inherited descriptors), waits and exit
// codes, job objects with a completion port (the whole process tree), the process snapshot and
// termination.
//
// Where the host still differs from Windows: a Linux process ends with an 8-bit status, so the
// code a program exits with reaches GetExitCodeProcess modulo 256 (1603 is seen as 67, -1 as
// 255); only the code given to TerminateProcess is kept whole. A process opened with OpenProcess
// that ended by itself reports 0: its status goes to its own parent.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost {

using ULONG_PTR = std::uintptr_t;

constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr DWORD STARTF_USESHOWWINDOW = 0x1;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD PROCESS_TERMINATE = 0x1;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;

struct STARTUPINFOW {
  DWORD cb = 0;
  DWORD dwFlags = 0;
  WORD wShowWindow = 0;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength = 0;
  void* lpSecurityDescriptor = nullptr;
  BOOL bInheritHandle = FALSE;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess = nullptr;
  HANDLE hThread = nullptr;
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};

// Starts a program. The program is the first token of `command_line` (up to the closing quote
// when it begins with one, else up to the first blank) unless `application_name` is given; the
// rest is split by the Windows rule into the child's arguments. A bare program name is looked
// for in the starting program's folder, then the current folder; a file without the executable
// bit gets it. Environment and current folder are inherited unless given; no descriptor beyond
// the standard three is inherited. CREATE_SUSPENDED holds the program until ResumeThread.
// FALSE with 2 (missing), 5 (denied, a folder), 267 (bad current folder). Fault "CreateProcessW"
// with the program's file name as target. Each start is recorded (GetProcessStarts).
BOOL CreateProcessW(const wchar_t* application_name, wchar_t* command_line, SECURITY_ATTRIBUTES* process_attributes,
                    SECURITY_ATTRIBUTES* thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                    void* environment, const wchar_t* current_directory, STARTUPINFOW* startup_info,
                    PROCESS_INFORMATION* process_information);

// Lets a suspended process run: the previous suspend count (1, or 0 when it was running).
// 0xFFFFFFFF with the last error on failure (fault "ResumeThread").
DWORD ResumeThread(HANDLE thread);

// Waits for a process handle: WAIT_OBJECT_0 when it has ended, WAIT_TIMEOUT, WAIT_FAILED + 6.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// STILL_ACTIVE (259) while running; the exit status; the code given to TerminateProcess; 128 +
// the signal for a process ended by another signal (our rule).
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code);
DWORD GetProcessId(HANDLE process);

// A process of this host (listed by the snapshot). Null with 87 when there is none, 5 when it
// may not be opened. Fault "OpenProcess" with the process's file name as target.
HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id);
// Ends the process at once (SIGKILL); it then reports `exit_code`. FALSE + 5 when it has ended
// or may not be killed. Fault "TerminateProcess" with the process's file name as target.
BOOL TerminateProcess(HANDLE process, UINT exit_code);

// ---- Job objects and completion ports ----

constexpr int JobObjectAssociateCompletionPortInformation = 7;
constexpr DWORD JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO = 4;

struct JOBOBJECT_ASSOCIATE_COMPLETION_PORT {
  void* CompletionKey = nullptr;
  HANDLE CompletionPort = nullptr;
};

struct OVERLAPPED {
  ULONG_PTR Internal = 0;
  ULONG_PTR InternalHigh = 0;
  DWORD Offset = 0;
  DWORD OffsetHigh = 0;
  HANDLE hEvent = nullptr;
};

// An unnamed job: a process group led by its first process. This process becomes a child
// subreaper, so processes of the tree that lose their parent are reaped here and every one of
// them is waited for. Null + code on fault "CreateJobObjectW".
HANDLE CreateJobObjectW(void* job_attributes, const wchar_t* name);
// Only JobObjectAssociateCompletionPortInformation. Fault "SetInformationJobObject".
BOOL SetInformationJobObject(HANDLE job, int information_class, void* information, DWORD length);
// Only a process created suspended and not yet resumed can join (our rule: it must join its
// group before it runs); otherwise FALSE + 5. Fault "AssignProcessToJobObject".
BOOL AssignProcessToJobObject(HANDLE job, HANDLE process);
// Only a new port (file INVALID_HANDLE_VALUE, no existing port). Null on fault
// "CreateIoCompletionPort".
HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR key, DWORD concurrent_threads);
// Delivers JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO once for each associated job whose processes have
// all ended. A time-out gives FALSE, 258 and a null overlapped pointer; fault
// "GetQueuedCompletionStatus" gives FALSE with the code and a non-null overlapped pointer.
BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped,
                               DWORD milliseconds);

// ---- Snapshot ----

constexpr DWORD TH32CS_SNAPPROCESS = 0x2;

struct PROCESSENTRY32W {
  DWORD dwSize = 0;
  DWORD cntUsage = 0;
  DWORD th32ProcessID = 0;
  ULONG_PTR th32DefaultHeapID = 0;
  DWORD th32ModuleID = 0;
  DWORD cntThreads = 0;
  DWORD th32ParentProcessID = 0;
  LONG pcPriClassBase = 0;
  DWORD dwFlags = 0;
  wchar_t szExeFile[260] = {};
};

// The processes of this host: this process and every process whose environment names the same
// host root, so side-by-side roots never see each other's programs. Name = file name of the
// executable (/proc/<pid>/exe, not the 15-character command name), flags 0.
// INVALID_HANDLE_VALUE + code on fault "CreateToolhelp32Snapshot".
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);
// FALSE + 24 when dwSize is not the entry's size; FALSE + 18 after the last entry.
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);

// ---- Host bookkeeping ----

// True when a running process of this host was started from this file (Windows keeps a
// running program's file in use).
bool IsRunningExecutable(const std::filesystem::path& path);
// True when a running process of this host was started from a file below `folder`.
bool AnyRunningExecutableBelow(const std::filesystem::path& folder);

// A process start as recorded by CreateProcessW and the desktop user's shell, oldest first.
struct ProcessStart {
  DWORD pid = 0;
  std::wstring command_line;
  DWORD creation_flags = 0;
  std::optional<WORD> show_window;  // set when STARTF_USESHOWWINDOW was given
  // Started by the desktop user's shell for this user, with his limited token (not elevated).
  std::optional<std::wstring> desktop_user;
};
std::vector<ProcessStart> GetProcessStarts();

}  // namespace winhost
