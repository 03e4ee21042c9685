#pragma once
// Shell execution (ShellExecuteExW), URL canonicalisation, and the record of what the signed-in
// desktop user's shell was asked to run.
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost {

constexpr DWORD ICU_BROWSER_MODE = 0x2000000;

// Escapes blanks and unsafe characters (UTF-8, percent-encoded) and removes dot segments in
// the part before "?" or "#"; with ICU_BROWSER_MODE that part is left alone. `length` holds the
// buffer's size in characters and receives the result's length without the terminating zero.
// FALSE + 122 (and the needed size) when it does not fit, 12005 for a text that is no URL.
// Fault "InternetCanonicalizeUrlW".
BOOL InternetCanonicalizeUrlW(const wchar_t* url, wchar_t* buffer, DWORD* length, DWORD flags);

constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x40;

struct SHELLEXECUTEINFOW {
  DWORD cbSize = 0;
  ULONG fMask = 0;
  HWND hwnd = nullptr;
  const wchar_t* lpVerb = nullptr;
  const wchar_t* lpFile = nullptr;
  const wchar_t* lpParameters = nullptr;
  const wchar_t* lpDirectory = nullptr;
  int nShow = 0;
  HANDLE hProcess = nullptr;
};

// A program (an existing ".exe" file) starts as CreateProcessW starts it, with the parameters
// after it and a process handle when SEE_MASK_NOCLOSEPROCESS asks for one; anything else (a
// document, a folder, an address) goes to the profile's opener without a handle. Verbs other
// than "open", "runas" and "explore" fail with 1155, as does a non-program without an opener.
// Fault "ShellExecuteExW" with the file as target.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// Profile key of the opener: a Windows command line (program and leading arguments) to which
// the file or address is appended as one more argument; it never goes through a shell.
inline constexpr const char* kOpenerProfileKey = "shell.opener";

// Profile keys naming the Linux identity of a desktop user, for a host running as root:
// "user.<name>.uid" and "user.<name>.gid".
std::string UserUidProfileKey(const std::wstring& user);
std::string UserGidProfileKey(const std::wstring& user);

// One request to the signed-in desktop user's shell (table shell_requests), oldest first.
struct ShellRequest {
  std::wstring verb;
  std::wstring file;
  std::wstring arguments;
  std::wstring directory;
  int show = 0;
  std::wstring user;
};
std::vector<ShellRequest> GetShellRequests();

}  // namespace winhost
