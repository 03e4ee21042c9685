/*
 * Turns a level name, in any letter case, into 0 (trace) to 4 (error), and can read it from an
 * environment variable.
 */
#include <cwctype>

#include "common_helpers/folders.h"
#include "logging/logging-setup.h"

int LogLevelFromText(const std::wstring& text) {
  std::wstring lower = text;
  for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  if (lower == L"trace") return 0;
  if (lower == L"debug") return 1;
  if (lower == L"info") return 2;
  if (lower == L"warn") return 3;
  if (lower == L"error") return 4;
  // Any other text gets 2.
  return 2;
}

int LogLevelFromEnvironment() { return LogLevelFromText(GetEnvironmentVariableValue(L"BREVION_LOG_LEVEL")); }
