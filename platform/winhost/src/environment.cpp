/*
 * Answers the process queries a Windows program makes: environment variables, %NAME% expansion,
 * the temp path, the command line and the module path. ProgramW6432, TEMP and TMP are produced by
 * the host rather than read from environ. The command line and a module path override live in
 * process-wide state guarded by state_mutex. GetCommandLineW returns an empty string until
 * InitCommandLine or SetCommandLineW has run.
 */
#include "winhost/environment.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "winhost/command-line.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/profile.h"
#include "winhost/program-image.h"
#include "winhost/text.h"

extern char** environ;

namespace winhost {
namespace {

std::mutex state_mutex;
std::optional<std::wstring> command_line;
std::optional<std::filesystem::path> module_override;

}  // namespace

std::optional<std::wstring> GetEnvironmentVariableW(const std::wstring& name) {
  // ProgramW6432 is present only when the OS version info reports 64 bits, and then names the
  // Program Files folder below HostRoot().
  if (EqualsNoCase(name, L"ProgramW6432")) {
    if (!GetOsVersionInfo().is_64bit) return std::nullopt;
    return FromPath(HostRoot() / "Program Files");
  }
  // Both names give the GetTempPathW value, and no value when that path is empty, which happens
  // only when a fault was taken there.
  if (EqualsNoCase(name, L"TEMP") || EqualsNoCase(name, L"TMP")) {
    auto temp = GetTempPathW();
    if (temp.empty()) return std::nullopt;
    return FromPath(temp);
  }
  // The match ignores case and the first match wins: with both Path and PATH set, whichever
  // environ lists first is returned.
  for (char** entry = environ; entry && *entry; ++entry) {
    std::wstring text = FromUtf8(*entry);
    auto equals = text.find(L'=');
    if (equals != std::wstring::npos && EqualsNoCase(text.substr(0, equals), name)) {
      return text.substr(equals + 1);
    }
  }
  return std::nullopt;
}

// With X=1, "a%X%b" becomes "a1b"; with X unset it stays "a%X%b", the second '%' being tried as
// the start of a new name. "%%" stays as is because an empty name is never looked up.
std::wstring ExpandEnvironmentStrings(const std::wstring& text) {
  std::wstring expanded;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find(L'%', at);
    const auto close = open == std::wstring::npos ? std::wstring::npos : text.find(L'%', open + 1);
    if (close == std::wstring::npos) break;
    expanded.append(text, at, open - at);
    const auto value = close > open + 1 ? GetEnvironmentVariableW(text.substr(open + 1, close - open - 1)) : std::nullopt;
    if (value) {
      expanded += *value;
      at = close + 1;
    } else {
      // Not a variable: the first "%" stays, and the second may open the next name.
      expanded.append(text, open, close - open);
      at = close;
    }
  }
  // Copies what the loop left, everything from `at`, including a lone trailing '%'.
  expanded.append(text, std::min(at, text.size()), std::wstring::npos);
  return expanded;
}

std::filesystem::path GetTempPathW() {
  if (auto fault = TakeFault("GetTempPathW")) {
    SetLastError(static_cast<DWORD>(*fault));
    return {};
  }
  auto configured = GetProfileValue("temp_dir");
  // A nonempty temp_dir profile value wins; otherwise the path is Windows/Temp below HostRoot().
  return configured && !configured->empty() ? std::filesystem::path(*configured) : HostRoot() / "Windows" / "Temp";
}

void InitCommandLine(int argc, const char* const* argv) {
  std::vector<std::wstring> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(FromUtf8(argv[i]));
  SetCommandLineW(JoinCommandLine(arguments));
}

void SetCommandLineW(const std::wstring& text) {
  std::lock_guard lock(state_mutex);
  command_line = text;
}

std::wstring GetCommandLineW() {
  std::lock_guard lock(state_mutex);
  return command_line.value_or(std::wstring());
}

std::wstring GetModuleFileNameW() {
  if (auto fault = TakeFault("GetModuleFileNameW")) {
    SetLastError(static_cast<DWORD>(*fault));
    return {};
  }
  {
    std::lock_guard lock(state_mutex);
    // An override set through SetModuleFileNameOverride wins over the real executable.
    if (module_override) return FromPath(*module_override);
  }
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  // Run from a program image, the process runs a memory copy: its file is the image.
  const char* image = std::getenv(kProgramImageVariable);
  if (image && path.string().starts_with("/memfd:")) path = image;
  auto text = FromPath(path);
  // Paths longer than 259 characters are cut to 259.
  return text.size() > 259 ? text.substr(0, 259) : text;
}

void SetModuleFileNameOverride(const std::optional<std::filesystem::path>& path) {
  std::lock_guard lock(state_mutex);
  module_override = path;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
LCID GetUserDefaultLCID() { return GetProfileLcid(); }

}  // namespace winhost
