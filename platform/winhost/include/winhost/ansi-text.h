#pragma once
// Wide text in the machine's ANSI code page (the profile's "ansi_codepage", 1252 by default), as
// Windows converts a path to narrow text: a character the code page lacks is an error.
#include <string>

namespace winhost {

// Throws std::system_error (1113, no mapping for the Unicode character) for a character the
// code page cannot represent. Code pages other than 1252 are treated as ASCII only.
std::string ToAnsiCodePage(const std::wstring& text);

}  // namespace winhost
