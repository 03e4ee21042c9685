#pragma once
// The Windows rule for splitting a command line into arguments, and its inverse.
#include <string>
#include <vector>

namespace winhost {

// Splits by the Windows convention: 2n backslashes before a quote give n and toggle quoting,
// 2n+1 give n and a literal quote, other backslashes stay; blanks outside quotes separate.
std::vector<std::wstring> SplitCommandLine(const std::wstring& text);

// Quotes one argument so that SplitCommandLine gives it back unchanged; an argument without
// blanks or quotes, and not empty, is returned as it is.
std::wstring QuoteArgument(const std::wstring& argument);

// Joins arguments, each quoted as needed, with one blank between them.
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace winhost
