#pragma once
// Special folders of the simulated machine (SHGetFolderPathW).
#include <string>

#include "winhost/types.h"

namespace winhost {

constexpr int CSIDL_DESKTOP = 0x00;
constexpr int CSIDL_COMMON_PROGRAMS = 0x17;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x19;
constexpr int CSIDL_APPDATA = 0x1A;
constexpr int CSIDL_COMMON_APPDATA = 0x23;
constexpr int CSIDL_PROGRAM_FILES = 0x26;
constexpr int CSIDL_PROGRAM_FILESX86 = 0x2A;

// The folder of a CSIDL for the calling thread's user; the folder is not created.
// Unknown CSIDL: E_INVALIDARG. Fault operation "SHGetFolderPathW", target the CSIDL in decimal.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, std::wstring& path);

// Host folders that must never be deleted wholesale (the CSIDL folders, Program Files, the
// user profiles, Windows and the temporary folder), for guards in removal code.
std::wstring GetWindowsFolder();

}  // namespace winhost
