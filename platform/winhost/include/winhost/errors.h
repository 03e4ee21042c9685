/*
 * Gathers the Windows numbers that host calls answer with: Win32 codes, HRESULTs and the mapping
 * from one to the other. A failing call stores its Win32 code per thread with SetLastError, and
 * the caller reads it back with GetLastError. FormatMessage turns a code into its Windows text.
 * system_category and MakeErrorCode carry the same codes into std::error_code, whose message()
 * then uses that text.
 */
#pragma once
// Windows error codes, HRESULTs, the per-thread last error and their message texts.
#include <string>
#include <system_error>

#include "winhost/types.h"

namespace winhost {

// Win32 codes.
constexpr DWORD ERROR_SUCCESS = 0;
// Code 2 means nothing is at the last name, while code 3 means a folder on the way is missing or
// is not a folder.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
// Ends a listing, both from GetFileInformationByHandleEx and as the Win32 form of
// STATUS_NO_MORE_FILES.
constexpr DWORD ERROR_NO_MORE_FILES = 18;
// GetFileInformationByHandleEx answers with this when the size given is not the structure's.
constexpr DWORD ERROR_BAD_LENGTH = 24;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DIRECTORY_INVALID = 267;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
// CreateDirectoryW reports an existing entry with 183, while CreateFileW with CREATE_NEW reports
// it with 80.
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
// RtlNtStatusToDosError gives this for an NTSTATUS it does not know.
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
// Has the same value as ERROR_NO_MORE_ITEMS, so the number alone cannot tell the two apart; the
// call that returned it decides.
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD ERROR_ELEVATION_REQUIRED = 740;
constexpr DWORD ERROR_NO_TOKEN = 1008;
constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_NO_SUCH_LOGON_SESSION = 1312;
constexpr DWORD ERROR_NONE_MAPPED = 1332;
constexpr DWORD ERROR_INVALID_SID = 1337;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_ONLY_IF_CONNECTED = 1251;
constexpr DWORD ERROR_INSTALL_USEREXIT = 1602;
constexpr DWORD ERROR_INSTALL_FAILURE = 1603;
constexpr DWORD ERROR_UNKNOWN_PRODUCT = 1605;
constexpr DWORD ERROR_UNKNOWN_PROPERTY = 1608;
constexpr DWORD ERROR_BAD_CONFIGURATION = 1610;
constexpr DWORD ERROR_INSTALL_ALREADY_RUNNING = 1618;
constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;
constexpr DWORD ERROR_SUCCESS_REBOOT_INITIATED = 1641;
constexpr DWORD ERROR_SUCCESS_REBOOT_REQUIRED = 3010;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;  // WinHTTP shares the WinINet numbers
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
constexpr DWORD ERROR_WINHTTP_LOGIN_FAILURE = 12015;
constexpr DWORD ERROR_WINHTTP_AUTODETECTION_FAILED = 12180;
constexpr DWORD ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT = 12167;
constexpr DWORD ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR = 12178;

// HRESULTs.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// These failure codes have the top bit set, so they are below zero as HRESULTs, unlike S_OK and
// S_FALSE.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119);

constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  // A code of 0 stays 0, and a value that is already negative (an HRESULT) passes unchanged.
  // Otherwise only the low 16 bits are kept under 0x80070000; for example, 5 becomes 0x80070005
  // (E_ACCESSDENIED), and 12002 (0x2EE2) becomes 0x80072EE2.
  return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code)
                                         : static_cast<HRESULT>((code & 0x0000FFFF) | 0x80070000u);
}

// The calling thread's last error, as every failing host call leaves it.
DWORD GetLastError();
void SetLastError(DWORD code);

// The Windows wording of a Win32 code or an HRESULT, without a trailing line break.
// An unlisted code gives "Unknown error (0x...)".
std::string FormatMessage(std::int64_t code);

// Category whose message() is FormatMessage; codes are Win32 codes or HRESULTs.
const std::error_category& system_category();

// Lets host failures travel as std::error_code; for example, MakeErrorCode(5).message() gives
// FormatMessage(5).
inline std::error_code MakeErrorCode(std::int64_t code) {
  return {static_cast<int>(code), system_category()};
}

}  // namespace winhost
