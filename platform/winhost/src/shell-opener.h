#pragma once
// What the shell starts: the profile's opener program for a file or address, and a program the
// signed-in desktop user's shell starts for him.
#include <optional>
#include <string>

#include "spawn.h"
#include "winhost/types.h"

namespace winhost {

// An existing ".exe" file: a program the shell starts itself rather than handing it to the opener.
bool IsProgramFile(const std::wstring& file);

// Makes the start the desktop user's: his Linux identity and session environment when this
// process runs as root and the profile names his identity.
void StartAsDesktopUser(SpawnRequest& request, const std::wstring& user);

// Starts `program` with `arguments` (a Windows command line's rest) in `directory` (empty: this
// process's), as the desktop user's shell starts it: with his limited token, not elevated
// (identity.h), as his Linux identity when the profile names it. Not waited for. ERROR_SUCCESS or
// the start's error. (process.cpp)
DWORD StartProgramForDesktopUser(const std::wstring& program, const std::wstring& arguments,
                                 const std::wstring& directory, int show, const std::wstring& user);

// Starts the opener with `file` as its last argument, as the given desktop user when this
// process runs as root and the profile names that user's identity. Not waited for.
// ERROR_SUCCESS, ERROR_NO_ASSOCIATION without an opener, or the start's error.
DWORD StartOpener(const std::wstring& file, const std::optional<std::wstring>& user);

}  // namespace winhost
