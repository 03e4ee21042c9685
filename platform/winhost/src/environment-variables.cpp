/*
 * Sets or removes an environment variable with Windows rules: names compare without case, so every
 * spelling of the name is removed before the value is set under the caller's spelling.
 */
#include "winhost/environment-variables.h"

#include <cstdlib>
#include <vector>

#include "winhost/errors.h"
#include "winhost/text.h"

extern char** environ;

namespace winhost {

BOOL SetEnvironmentVariableW(const std::wstring& name, const std::optional<std::wstring>& value) {
  if (name.empty() || name.find(L'=') != std::wstring::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Names are gathered first and removed afterwards because unsetenv changes environ while it
  // would be walked.
  std::vector<std::string> same;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos && EqualsNoCase(FromUtf8(text.substr(0, equals)), name)) {
      same.push_back(text.substr(0, equals));
    }
  }
  for (const auto& existing : same) ::unsetenv(existing.c_str());
  // A nullopt value only removes the variable and still succeeds.
  if (value && ::setenv(ToUtf8(name).c_str(), ToUtf8(*value).c_str(), 1) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

}  // namespace winhost
