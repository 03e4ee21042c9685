#pragma once
// The service control manager: services by name (compared without regard to case) with their
// current state, kept in the host database. Nothing runs; tests, the host tool and fake
// programs change the states.
//
// Faults: "OpenSCManagerW", "OpenServiceW", "QueryServiceStatusEx", "DeleteService" (target: the
// service name, none for the manager) fail the call with their code as the last error.
#include <optional>
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost {

struct ScHandleTag;
using SC_HANDLE = ScHandleTag*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

enum SC_STATUS_TYPE { SC_STATUS_PROCESS_INFO = 0 };

struct SERVICE_STATUS_PROCESS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
  DWORD dwProcessId;
  DWORD dwServiceFlags;
};

// Null + last error 5 (fault) or 87 (a remote machine).
SC_HANDLE OpenSCManagerW(const wchar_t* machine, const wchar_t* database, DWORD access);
// Null + 1060 for an unknown service, 6 for a bad manager handle.
SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* name, DWORD access);
// FALSE + 5 without SERVICE_QUERY_STATUS, 122 for a buffer under 36 bytes (size in *needed),
// 1060 when the service has gone.
BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, BYTE* buffer, DWORD size, DWORD* needed);
// A stopped service goes at once; any other is marked and goes when it stops. FALSE + 5 without
// DELETE access, 1072 when already marked.
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);

// Host-side control (tests, the host tool, fake service controllers).
struct ServiceRecord {
  std::wstring name;
  DWORD state = SERVICE_STOPPED;
  bool marked_for_delete = false;
};
// Adds the service or replaces its state.
void AddService(const std::wstring& name, DWORD state);
// Changes the state of a known service (false when unknown); a marked service that stops goes.
bool SetServiceState(const std::wstring& name, DWORD state);
std::optional<ServiceRecord> FindService(const std::wstring& name);
std::vector<ServiceRecord> ListServices();

}  // namespace winhost
