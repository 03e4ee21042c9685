/*
 * Emulates a few system-information calls: a GetProcAddress fallback, RtlGetVersion, the
 * current-process pseudo handle with IsWow64Process, and the computer and user names. Version data
 * comes from GetOsVersionInfo; the names come from the profile and the thread's identity. Each
 * call checks its fault rule before filling in results. CopySystemName holds the size-then-copy
 * protocol that both name calls share.
 */
#include "winhost/system-info.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "libraries.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/identity.h"
#include "winhost/profile.h"

namespace winhost {
namespace {

constexpr DWORD kPlainSize = sizeof(OSVERSIONINFOW);
constexpr DWORD kExtendedSize = sizeof(OSVERSIONINFOEXW);
// These are the byte sizes a caller puts in dwOSVersionInfoSize, and the static_assert pins them
// to the Windows layout.
static_assert(kPlainSize == 276 && kExtendedSize == 284, "Windows record sizes");

const HANDLE kCurrentProcess = INVALID_HANDLE_VALUE;  // the pseudo handle is -1 on Windows too

// Shared part of the two name calls; `counts_nul` tells how *size reads on success.
BOOL CopySystemName(const std::wstring& name, wchar_t* buffer, DWORD* size, DWORD too_small, bool counts_nul) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto needed = static_cast<DWORD>(name.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(too_small);
    return FALSE;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = L'\0';
  *size = counts_nul ? needed : needed - 1;
  return TRUE;
}

bool FaultSetsError(const char* operation) {
  if (auto code = TakeFault(operation)) {
    SetLastError(static_cast<DWORD>(*code));
    return true;
  }
  return false;
}

}  // namespace

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // A fault rule with code 0 still fails, reporting ERROR_PROC_NOT_FOUND.
  if (auto code = TakeFault("GetProcAddress", name)) {
    SetLastError(static_cast<DWORD>(*code ? *code : ERROR_PROC_NOT_FOUND));
    return nullptr;
  }
  if (auto exported = FindLibraryExport(module, name)) return *exported;
  std::string_view wanted(name);
  // These two host functions are returned for any non-null module once the library has no export
  // of that name.
  if (wanted == "IsWow64Process") return reinterpret_cast<FARPROC>(&IsWow64Process);
  if (wanted == "RtlGetVersion") return reinterpret_cast<FARPROC>(&RtlGetVersion);
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

NTSTATUS RtlGetVersion(OSVERSIONINFOEXW* info) {
  // Only the plain and extended sizes are accepted; any other value returns
  // STATUS_INVALID_PARAMETER before any field is written.
  if (!info || (info->dwOSVersionInfoSize != kPlainSize && info->dwOSVersionInfoSize != kExtendedSize)) {
    return STATUS_INVALID_PARAMETER;
  }
  if (auto code = TakeFault("RtlGetVersion")) return static_cast<NTSTATUS>(*code);
  const auto os = GetOsVersionInfo();
  info->dwMajorVersion = os.major;
  info->dwMinorVersion = os.minor;
  info->dwBuildNumber = os.build;
  info->dwPlatformId = os.platform_id;
  // The service-pack text is always empty.
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // A plain record has no room for the rest; writing it would overrun the caller's record.
  if (info->dwOSVersionInfoSize == kExtendedSize) {
    info->wServicePackMajor = 0;
    info->wServicePackMinor = 0;
    info->wSuiteMask = os.suite_mask;
    info->wProductType = os.product_type;
    info->wReserved = 0;
  }
  return STATUS_SUCCESS;
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }

BOOL IsWow64Process(HANDLE process, BOOL* wow64) {
  // Only the value returned by GetCurrentProcess is accepted.
  if (!wow64 || process != kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (FaultSetsError("IsWow64Process")) return FALSE;
  *wow64 = GetOsVersionInfo().is_64bit ? TRUE : FALSE;
  return TRUE;
}

BOOL GetComputerNameW(wchar_t* buffer, DWORD* size) {
  if (FaultSetsError("GetComputerNameW")) return FALSE;
  return CopySystemName(GetProfileComputerName(), buffer, size, ERROR_BUFFER_OVERFLOW, false);
}

BOOL GetUserNameW(wchar_t* buffer, DWORD* size) {
  if (FaultSetsError("GetUserNameW")) return FALSE;
  return CopySystemName(GetThreadUserName(), buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

}  // namespace winhost
