/*
 * Maps a CSIDL folder id to a path and returns it as a wide string. The per-user folders sit under
 * the profile folder of the thread's current user, and the shared ones under the host root. A
 * fault taken for the id's decimal text is returned as the HRESULT before any lookup.
 * GetWindowsFolder gives the Windows folder under the same root.
 */
#include "winhost/folders.h"

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/text.h"

namespace winhost {

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, std::wstring& path) {
  if (auto fault = TakeFault("SHGetFolderPathW", std::to_string(csidl))) return static_cast<HRESULT>(*fault);
  const auto root = HostRoot();
  const bool is_64bit = GetOsVersionInfo().is_64bit;
  std::filesystem::path result;
  switch (csidl) {
    case CSIDL_DESKTOP:
      result = ToPath(GetUserProfileFolder(GetThreadUserName())) / "Desktop";
      break;
    case CSIDL_APPDATA:
      result = ToPath(GetUserProfileFolder(GetThreadUserName())) / "AppData" / "Roaming";
      break;
    case CSIDL_COMMON_PROGRAMS:
      result = root / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs";
      break;
    case CSIDL_COMMON_DESKTOPDIRECTORY:
      result = root / "Users" / "Public" / "Desktop";
      break;
    case CSIDL_COMMON_APPDATA:
      result = root / "ProgramData";
      break;
    // The program is a 32-bit process: its Program Files is the x86 one on a 64-bit OS.
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILESX86:
      result = root / (is_64bit ? "Program Files (x86)" : "Program Files");
      break;
    // Any id not listed fails with E_INVALIDARG and leaves path unchanged, since path is assigned
    // only after the switch.
    default:
      return E_INVALIDARG;
  }
  path = FromPath(result);
  return S_OK;
}

std::wstring GetWindowsFolder() { return FromPath(HostRoot() / "Windows"); }

}  // namespace winhost
