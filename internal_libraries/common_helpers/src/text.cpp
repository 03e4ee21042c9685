/*
 * Converts between UTF-16 and UTF-8 with the platform's code-page calls, each in two passes: one
 * to learn the output size, one to fill a buffer of that size. The string helpers go through
 * these, path helpers through the host's own conversions, and CutText shortens UTF-8 for logs.
 */
#include "common_helpers/text.h"

#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "winhost/code-pages.h"
#include "winhost/text.h"

std::string Utf16ToUtf8(std::wstring_view text) {
  // The platform calls take int lengths, so longer text, like empty text, gives an empty result.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int size = winhost::WideCharToMultiByte(winhost::CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  const int written =
      winhost::WideCharToMultiByte(winhost::CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
  if (written <= 0) return {};
  result.resize(static_cast<std::size_t>(written));
  return result;
}

std::wstring Utf8ToUtf16(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int size = winhost::MultiByteToWideChar(winhost::CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  const int written = winhost::MultiByteToWideChar(winhost::CP_UTF8, 0, text.data(), length, result.data(), size);
  // A failed second pass leaves an empty string, not one full of nulls.
  result.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return result;
}

std::string WStringToString(const std::wstring& text) { return Utf16ToUtf8(text); }

std::wstring StringToWString(const std::string& text) { return Utf8ToUtf16(text); }

std::wstring CStringToWString(const char* text) {
  // A null pointer gives empty text instead of reaching strlen.
  return text ? Utf8ToUtf16(std::string_view(text, std::strlen(text))) : std::wstring();
}

std::filesystem::path WStringToPath(const std::wstring& text) { return winhost::ToPath(text); }

std::wstring PathToWString(const std::filesystem::path& path) { return winhost::FromPath(path); }

std::string CutText(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  // Never half a character: step back over continuation bytes (10xxxxxx) to a character's start.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return fmt::format("{}... [cut, {} bytes in all]", text.substr(0, end), text.size());
}
