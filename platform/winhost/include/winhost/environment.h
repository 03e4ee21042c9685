#pragma once
// The process environment as the program sees it on the simulated machine.
#include <filesystem>
#include <optional>
#include <string>

#include "winhost/types.h"

namespace winhost {

// Names compared without regard to case. "ProgramW6432" (64-bit OS only), "TEMP" and "TMP"
// come from the machine profile; everything else from the real process environment.
std::optional<std::wstring> GetEnvironmentVariableW(const std::wstring& name);

// Replaces each %NAME% by the variable's value, as ExpandEnvironmentStringsW does: a name that
// is not set, and a "%" without its closing one, stay as they are.
std::wstring ExpandEnvironmentStrings(const std::wstring& text);

// The temporary folder; empty when unavailable (fault "GetTempPathW").
std::filesystem::path GetTempPathW();

// The command line of this run: built once from argv (each argument quoted by the Windows rule).
void InitCommandLine(int argc, const char* const* argv);
void SetCommandLineW(const std::wstring& command_line);
std::wstring GetCommandLineW();

// Path of the running executable, as GetModuleFileNameW(NULL) gives it; tests may override it.
// Empty with the last error set on failure (fault "GetModuleFileNameW").
std::wstring GetModuleFileNameW();
void SetModuleFileNameOverride(const std::optional<std::filesystem::path>& path);

DWORD GetCurrentProcessId();
LCID GetUserDefaultLCID();

}  // namespace winhost
