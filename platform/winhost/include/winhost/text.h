#pragma once
// UTF-8 and UTF-16 forms of wide text, for the places where Windows counts in UTF-16 units.
#include <filesystem>
#include <string>

namespace winhost {

// Lenient: invalid input becomes U+FFFD.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// Strict: throws std::range_error on invalid UTF-8, lone surrogates or values above U+10FFFF.
std::string ToUtf8Strict(const std::wstring& text);
std::wstring FromUtf8Strict(const std::string& text);

// Host paths are UTF-8 bytes; the standard library's own wide conversion throws on any non-ASCII
// character here, so every path <-> wide text conversion goes through these (lenient, as ToUtf8).
std::filesystem::path ToPath(const std::wstring& text);
std::wstring FromPath(const std::filesystem::path& path);

std::u16string ToUtf16(const std::wstring& text);
std::wstring FromUtf16(const std::u16string& text);

// Upper-case folding of ASCII and Latin-1 letters, as used for case-insensitive names.
std::wstring FoldCase(const std::wstring& text);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);

}  // namespace winhost
