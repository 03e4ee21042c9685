#pragma once
// What Windows says about itself: version (RtlGetVersion), bitness as a 32-bit process sees it
// (IsWow64Process), computer and user names, and the function lookup the product goes through.
#include <string>

#include "winhost/nt-status.h"
#include "winhost/types.h"

namespace winhost {

using FARPROC = void (*)();

constexpr WORD VER_SUITE_PERSONAL = 0x200;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// The Windows records with their Windows sizes (276 and 284 bytes): the service-pack text is
// kept in UTF-16 units as Windows lays it out.
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize = 0;
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  char16_t szCSDVersion[128] = {};
};

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize = 0;
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  char16_t szCSDVersion[128] = {};
  WORD wServicePackMajor = 0;
  WORD wServicePackMinor = 0;
  WORD wSuiteMask = 0;
  BYTE wProductType = 0;
  BYTE wReserved = 0;
};

// Address of an exported function: of a library LoadLibraryW loaded (libraries.h), else of the
// built-in modules: "IsWow64Process" (kernel32) and "RtlGetVersion" (ntdll). Null + 127 for any
// other name or a null module. Fault "GetProcAddress", target the name.
FARPROC GetProcAddress(HMODULE module, const char* name);

// Fills the record from the machine profile. The size field must be 276 (plain: no product
// type or suite mask) or 284 (extended); otherwise STATUS_INVALID_PARAMETER.
// Fault "RtlGetVersion": its code is returned as the status.
NTSTATUS RtlGetVersion(OSVERSIONINFOEXW* info);

// The pseudo handle of the own process.
HANDLE GetCurrentProcess();

// TRUE in *wow64 on a 64-bit OS profile (the program is a 32-bit process), FALSE on a 32-bit one.
// FALSE + code on fault "IsWow64Process" or a handle other than the own process (6).
BOOL IsWow64Process(HANDLE process, BOOL* wow64);

// Two-call protocol: a buffer smaller than the name and its NUL gives FALSE with 111, *size set to
// the length with NUL. Success writes name and NUL; *size becomes the length without the NUL.
// The profile's NetBIOS name ("computer_name"). Fault "GetComputerNameW".
BOOL GetComputerNameW(wchar_t* buffer, DWORD* size);

// Like GetComputerNameW for the calling thread's user, but 122 when too small, and *size on
// success counts the NUL. Fault "GetUserNameW".
BOOL GetUserNameW(wchar_t* buffer, DWORD* size);

}  // namespace winhost
