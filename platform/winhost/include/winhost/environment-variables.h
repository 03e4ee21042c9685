#pragma once
// Changes to the process environment (SetEnvironmentVariableW).
#include <optional>
#include <string>

#include "winhost/types.h"

namespace winhost {

// Sets the variable, or removes it when `value` is empty (nullopt). Names compare without regard
// to case, so a variable of the same name in another case is replaced. Not safe while other
// threads read the environment.
BOOL SetEnvironmentVariableW(const std::wstring& name, const std::optional<std::wstring>& value);

}  // namespace winhost
