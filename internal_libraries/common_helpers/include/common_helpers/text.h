#pragma once
// Conversions between wide text and UTF-8: the only meeting point of the two kinds of text.
// Invalid sequences are replaced, not rejected; a failed conversion gives empty text.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

std::string Utf16ToUtf8(std::wstring_view text);
std::wstring Utf8ToUtf16(std::string_view text);

// The whole string, embedded nulls included.
std::string WStringToString(const std::wstring& text);
std::wstring StringToWString(const std::string& text);

// A null-terminated UTF-8 text up to its null.
std::wstring CStringToWString(const char* text);

// Paths from and to wide text through UTF-8: the standard library's own wide conversions of
// paths follow the C library's locale and fail on non-ASCII text.
std::filesystem::path WStringToPath(const std::wstring& text);
std::wstring PathToWString(const std::filesystem::path& path);

// What of a text from outside (a web service's answer) goes into a log line or a statistic: at
// most `max_bytes`, cut on a UTF-8 character boundary, followed by "... [cut, N bytes in all]"
// when anything was left out. An answer can be megabytes; the log and the events stay small.
inline constexpr std::size_t kLoggedTextBytes = 4096;
std::string CutText(std::string_view text, std::size_t max_bytes = kLoggedTextBytes);
