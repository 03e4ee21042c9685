/*
 * Splits and builds command lines under the platform's quoting rules. Backslashes are literal
 * except before a quote, where each pair gives one backslash and an odd one escapes the quote.
 * QuoteArgument escapes an argument so that SplitCommandLine reads it back unchanged.
 * JoinCommandLine quotes each argument and separates them with one space.
 */
#include "winhost/command-line.h"

namespace winhost {
namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& text) {
  std::vector<std::wstring> tokens;
  std::wstring current;
  bool in_quotes = false;
  bool quoted_empty = false;  // the token so far came from a pair of quotes enclosing nothing
  size_t backslashes = 0;
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i == text.size()) return tokens;

  for (; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Each pair of pending backslashes yields one; for example, \\" gives one backslash and
      // toggles quoting, while \" gives a literal quote.
      current.append(backslashes / 2, L'\\');
      if (backslashes % 2 == 0) {
        in_quotes = !in_quotes;
        // Marks a token left empty by its quotes, so that "" still yields an empty argument.
        quoted_empty = current.empty();
      } else {
        current.push_back(L'"');
      }
      backslashes = 0;
      continue;
    }
    current.append(backslashes, L'\\');
    backslashes = 0;
    // A blank outside quotes ends the token, and a run of blanks counts as one separator.
    if (IsBlank(c) && !in_quotes) {
      tokens.push_back(current);
      current.clear();
      quoted_empty = false;
      while (i + 1 < text.size() && IsBlank(text[i + 1])) ++i;
      if (i + 1 == text.size()) return tokens;  // trailing blanks end the text
      continue;
    }
    current.push_back(c);
    quoted_empty = false;
  }
  current.append(backslashes, L'\\');
  // An open quote at the end still emits its token, even when it is empty.
  if (!current.empty() || in_quotes || quoted_empty) tokens.push_back(current);
  return tokens;
}

std::wstring QuoteArgument(const std::wstring& argument) {
  // Only empty arguments, or those holding a blank or a quote, are wrapped in quotes.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\f\r\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled, plus one more to escape the quote itself.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote must be doubled so they stay literal.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments) {
  std::wstring out;
  for (const auto& argument : arguments) {
    if (!out.empty()) out.push_back(L' ');
    out += QuoteArgument(argument);
  }
  return out;
}

}  // namespace winhost
