/*
 * Emulates two shell calls on the host: URL canonicalization and ShellExecuteExW. Canonicalize
 * checks the scheme and splits off the query and fragment. For "//authority" URLs it also removes
 * dot segments from the path, and it percent-escapes unsafe characters as UTF-8 bytes.
 * InternetCanonicalizeUrlW copies that result out using a size-then-copy buffer protocol.
 * ShellExecuteExW sends "explore" and anything that is not a regular .exe file to StartOpener, and
 * starts programs with CreateProcessW. Where a fault rule from TakeFault applies, the call fails
 * with that rule's code before doing any work.
 */
#include "winhost/shell.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>

#include "last-error.h"
#include "shell-opener.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/text.h"

namespace winhost {
namespace fs = std::filesystem;
namespace {

// Scheme characters after the leading letter are ASCII letters, digits, '+', '-' and '.'.
bool IsSchemeCharacter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'+' ||
         c == L'-' || c == L'.';
}

bool IsUnsafe(wchar_t c) {
  // Control characters, space, DEL and every non-ASCII character count as unsafe, as do the listed
  // punctuation marks. '%' is not unsafe, so escapes already in the text pass through unchanged.
  return c <= 0x20 || c >= 0x7F || std::wstring_view(L"\"<>\\^`{|}").find(c) != std::wstring_view::npos;
}

std::wstring PercentEscape(const std::wstring& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::wstring out;
  for (wchar_t c : text) {
    if (!IsUnsafe(c)) {
      out.push_back(c);
      continue;
    }
    // Each unsafe character becomes its UTF-8 bytes, each written as uppercase %XX. For example, a
    // space becomes "%20" and 'é' becomes "%C3%A9".
    for (unsigned char byte : ToUtf8(std::wstring(1, c))) {
      out.push_back(L'%');
      out.push_back(static_cast<wchar_t>(kHex[byte >> 4]));
      out.push_back(static_cast<wchar_t>(kHex[byte & 0xF]));
    }
  }
  return out;
}

// RFC 3986, 5.2.4.
std::wstring RemoveDotSegments(std::wstring input) {
  // Example trace: "/a/b/../c/./d" moves "/a" and then "/b" to the output. "/../" then pops "/b",
  // and "/./" is dropped, leaving "/a/c/d".
  std::wstring output;
  while (!input.empty()) {
    if (input.rfind(L"../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind(L"./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind(L"/./", 0) == 0) {
      input.erase(0, 2);
    } else if (input == L"/.") {
      input = L"/";
    } else if (input.rfind(L"/../", 0) == 0 || input == L"/..") {
      // Popping cuts the output at its last slash, so the slash goes too. When the output has no
      // slash, the whole output is erased.
      input = input == L"/.." ? L"/" : input.substr(3);
      auto last = output.rfind(L'/');
      output.erase(last == std::wstring::npos ? 0 : last);
    } else if (input == L"." || input == L"..") {
      input.clear();
    } else {
      // Moves one segment, with its leading slash if it has one, up to but not including the next
      // slash.
      auto next = input.find(L'/', input[0] == L'/' ? 1 : 0);
      output += input.substr(0, next);
      input.erase(0, next == std::wstring::npos ? input.size() : next);
    }
  }
  return output;
}

std::optional<std::wstring> Canonicalize(const std::wstring& url, DWORD flags) {
  auto colon = url.find(L':');
  // The colon must come after at least one character. The first character must be a letter, and
  // everything before the colon must be a scheme character. Otherwise nullopt is returned, which
  // the caller reports as ERROR_INTERNET_INVALID_URL.
  if (colon == std::wstring::npos || colon == 0 || !std::iswalpha(url[0]) ||
      !std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), IsSchemeCharacter)) {
    return std::nullopt;
  }
  // The query and fragment begin at the first '?' or '#' after the colon. They are kept apart, so
  // dot-segment removal never touches them.
  auto cut = url.find_first_of(L"?#", colon + 1);
  std::wstring head = url.substr(0, cut);
  std::wstring tail = cut == std::wstring::npos ? std::wstring() : url.substr(cut);
  if (!(flags & ICU_BROWSER_MODE)) tail = PercentEscape(tail);
  std::wstring result = head.substr(0, colon + 1);
  std::wstring rest = head.substr(colon + 1);
  if (rest.rfind(L"//", 0) == 0) {
    auto slash = rest.find(L'/', 2);
    std::wstring authority = rest.substr(2, slash == std::wstring::npos ? std::wstring::npos : slash - 2);
    if (authority.empty()) return std::nullopt;
    std::wstring path = slash == std::wstring::npos ? L"/" : RemoveDotSegments(rest.substr(slash));
    if (path.empty()) path = L"/";
    result += L"//" + PercentEscape(authority) + PercentEscape(path);
  } else {
    // A URL without "//" is only escaped; no dot segments are removed.
    result += PercentEscape(rest);
  }
  return result + tail;
}

}  // namespace

// The error_code overload of is_regular_file means a missing or inaccessible path yields false
// instead of throwing. The extension test ignores case.
bool IsProgramFile(const std::wstring& file) {
  std::error_code error;
  if (!fs::is_regular_file(fs::path(ToUtf8(file)), error)) return false;
  return file.size() > 4 && EqualsNoCase(file.substr(file.size() - 4), L".exe");
}

BOOL InternetCanonicalizeUrlW(const wchar_t* url, wchar_t* buffer, DWORD* length, DWORD flags) {
  if (auto fault = TakeFault("InternetCanonicalizeUrlW")) return Fail(static_cast<DWORD>(*fault));
  if (!url || !length) return Fail(ERROR_INVALID_PARAMETER);
  auto result = Canonicalize(url, flags);
  if (!result) return Fail(ERROR_INTERNET_INVALID_URL);
  if (!buffer || result->size() + 1 > *length) {
    *length = static_cast<DWORD>(result->size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(result->begin(), result->end(), buffer);
  buffer[result->size()] = L'\0';
  *length = static_cast<DWORD>(result->size());
  return TRUE;
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW) || !info->lpFile) return Fail(ERROR_INVALID_PARAMETER);
  info->hProcess = nullptr;
  std::wstring file = info->lpFile;
  // This fault rule can be keyed by the target file name.
  if (auto fault = TakeFault("ShellExecuteExW", ToUtf8(file))) return Fail(static_cast<DWORD>(*fault));
  // A null or empty verb means "open". Only open, runas and explore are accepted, compared
  // case-insensitively, and runas starts a program the same way open does.
  std::wstring verb = info->lpVerb && *info->lpVerb ? info->lpVerb : L"open";
  if (!EqualsNoCase(verb, L"open") && !EqualsNoCase(verb, L"runas") && !EqualsNoCase(verb, L"explore")) {
    return Fail(ERROR_NO_ASSOCIATION);
  }
  // The opener gets no second argument, and its Win32 error becomes the call's error.
  if (EqualsNoCase(verb, L"explore") || !IsProgramFile(file)) {
    DWORD error = StartOpener(file, std::nullopt);
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
  }
  // The file is quoted so a path with spaces stays one argument. Parameters are appended unchanged
  // after a single space.
  std::wstring command_line = L"\"" + file + L"\"";
  if (info->lpParameters && *info->lpParameters) command_line += L" " + std::wstring(info->lpParameters);
  STARTUPINFOW startup;
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  // The window show mode is the caller's nShow.
  startup.wShowWindow = static_cast<WORD>(info->nShow);
  PROCESS_INFORMATION process;
  const wchar_t* directory = info->lpDirectory && *info->lpDirectory ? info->lpDirectory : nullptr;
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup,
                      &process)) {
    // A CreateProcessW failure is returned as is, without Fail.
    return FALSE;
  }
  // The thread handle is never given out, so it is closed at once. The process handle goes to the
  // caller, who then owns it, only with SEE_MASK_NOCLOSEPROCESS; on every other path hProcess
  // stays null.
  CloseHandle(process.hThread);
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
    info->hProcess = process.hProcess;
  } else {
    CloseHandle(process.hProcess);
  }
  return TRUE;
}

}  // namespace winhost
