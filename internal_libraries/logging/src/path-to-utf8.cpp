/*
 * Converts a path to UTF-8 text, cut at its first null character.
 */
#include "common_helpers/text.h"
#include "logging/logging-setup.h"

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::wstring text = PathToWString(path);
  return Utf16ToUtf8(std::wstring_view(text).substr(0, text.find(L'\0')));
}
