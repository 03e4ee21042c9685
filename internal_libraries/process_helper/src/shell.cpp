/*
 * Runs shell requests in the calling thread. to_wstring maps an Action to its verb, and EscapeUrl
 * canonicalises web addresses in browser mode. Execute fills a SHELLEXECUTEINFOW from the options
 * and calls ShellExecuteExW under a single-threaded apartment that a ComInitializer holds for the
 * call. With `wait`, it asks for the process handle, waits on it for up to 30 s and closes it
 * before judging the outcome.
 */
#include "process_helper/shell.h"

#include <fmt/format.h>

#include <stdexcept>
#include <vector>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "process_helper/com-initializer.h"
#include "winhost/com.h"
#include "winhost/errors.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/shell.h"

namespace ProcessHelper::Shell {
namespace {

// Capacity in wide characters handed to InternetCanonicalizeUrlW; if the canonical form is longer,
// the call fails and EscapeUrl returns its input.
constexpr winhost::DWORD kUrlBufferLength = 2084;
// The started program is another party's: waited for at most this long.
constexpr winhost::DWORD kProcessWaitLimitMs = 30'000;
constexpr std::uint32_t kExecuteComFlags = winhost::COINIT_APARTMENTTHREADED | winhost::COINIT_DISABLE_OLE1DDE;

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::wstring to_wstring(Action action) {
  auto value = static_cast<std::int32_t>(action);
  LOG_DEBUG("convert action to wstring. action = {}", value);
  switch (action) {
    case Action::Edit: return L"edit";
    case Action::Explore: return L"explore";
    case Action::Find: return L"find";
    case Action::Open: return L"open";
    case Action::Print: return L"print";
    case Action::Runas: return L"runas";
  }
  LOG_ERROR("unknown action={}", value);
  return L"unknown";
}

std::wstring EscapeUrl(std::wstring_view url) {
  if (!StartsWith(url, L"https://") && !StartsWith(url, L"http://")) return std::wstring(url);
  const std::wstring text(url);  // handed to the system with its terminating zero
  std::vector<wchar_t> buffer(kUrlBufferLength, L'\0');
  winhost::DWORD length = kUrlBufferLength;
  if (!winhost::InternetCanonicalizeUrlW(text.c_str(), buffer.data(), &length, winhost::ICU_BROWSER_MODE)) {
    LOG_ERROR("Error canonicalizing URL ({}) Error code: {}", WStringToString(text), winhost::GetLastError());
    return text;
  }
  // On success the system has written the canonical text's length into `length`, so the copy stops
  // there.
  return std::wstring(buffer.data(), length);
}

bool Execute(const CreationOptions& options) {
  const std::wstring verb = to_wstring(options.action);
  winhost::SHELLEXECUTEINFOW info;
  info.cbSize = sizeof info;
  info.fMask = options.wait ? winhost::SEE_MASK_NOCLOSEPROCESS : 0;
  info.lpVerb = verb.c_str();
  info.lpFile = options.what.c_str();
  info.lpParameters = options.parameters.c_str();
  info.lpDirectory = options.directory.c_str();
  info.nShow = options.show;

  // Declared just before the call, so COM is set up only for ShellExecuteExW and undone when
  // Execute returns or throws.
  ComInitializer com(kExecuteComFlags);
  if (!winhost::ShellExecuteExW(&info)) {
    throw std::runtime_error(fmt::format("failed to ShellExecuteEx. error={}", winhost::GetLastError()));
  }
  if (options.wait) {
    if (!info.hProcess) throw std::runtime_error("failed to get process handle while ShellExecuteEx");
    const auto waited = winhost::WaitForSingleObject(info.hProcess, kProcessWaitLimitMs);
    // The handle is closed before the timeout check so that the throw does not leak it.
    winhost::CloseHandle(info.hProcess);
    if (waited == winhost::WAIT_TIMEOUT) {
      throw std::runtime_error(
          fmt::format("the started process did not end in time, not waited for any longer. limit_ms={}",
                      kProcessWaitLimitMs));
    }
  }
  return true;
}

}  // namespace ProcessHelper::Shell
