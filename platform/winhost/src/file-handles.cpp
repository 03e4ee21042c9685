#include "winhost/file-handles.h"

#include "winhost/directories.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/links.h"

// Declarations first; the bodies follow.
namespace winhost {
namespace {
BOOL NotYet() {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
}  // namespace

HANDLE CreateFileW(const std::wstring&, DWORD, DWORD, DWORD, DWORD) {
  NotYet();
  return INVALID_HANDLE_VALUE;
}
NTSTATUS NtCreateFile(HANDLE*, DWORD, const OBJECT_ATTRIBUTES&, DWORD, DWORD, DWORD) { return STATUS_NOT_IMPLEMENTED; }
DWORD RtlNtStatusToDosError(NTSTATUS) { return ERROR_CALL_NOT_IMPLEMENTED; }
BOOL GetFileInformationByHandleEx(HANDLE, FILE_INFO_BY_HANDLE_CLASS, void*, DWORD) { return NotYet(); }
BOOL GetFileInformationByHandleEx(HANDLE, FILE_INFO_BY_HANDLE_CLASS, std::vector<FILE_FULL_DIR_INFO>*) { return NotYet(); }
BOOL SetFileInformationByHandle(HANDLE, FILE_INFO_BY_HANDLE_CLASS, const void*, DWORD) { return NotYet(); }
std::optional<EntrySecurity> GetSecurityInfo(HANDLE) {
  NotYet();
  return std::nullopt;
}
DWORD SetSecurityInfo(HANDLE) { return ERROR_CALL_NOT_IMPLEMENTED; }
BOOL CreateDirectoryW(const std::wstring&, SecurityDescriptor) { return NotYet(); }
BOOL SetMountPointW(const std::wstring&, const std::wstring&) { return NotYet(); }
bool WaitForPausedCall(const std::string&, std::chrono::milliseconds, const std::optional<std::string>&) { return false; }
void ReleasePausedCalls(const std::string&) {}

}  // namespace winhost
