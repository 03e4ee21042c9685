/*
 * Builds the redirect address for one page and opens it. MakeUrl percent-encodes the custom value
 * and each parameter pair, appending the pairs in map key order. Redirect quotes the result and
 * offers it to the handler. Only when the handler returns false does it ask the shell to open the
 * address as the desktop user, without waiting.
 */
#include "redirector/redirector.h"

#include <fmt/xchar.h>

#include <utility>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "process_helper/shell.h"
#include "process_helper/spawn-as-user.h"

namespace {

// Letters, digits and "-._~" stay, as do "%" and "+": values carried over from the older
// product arrive already encoded and must not be encoded twice.
std::wstring Encode(const std::wstring& text) {
  // Works on the UTF-8 bytes, so "é" becomes "%C3%A9"; `unsigned char` keeps bytes above 0x7F
  // positive for the table lookups.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::wstring out;
  for (const unsigned char c : Utf16ToUtf8(text)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '%' || c == '+';
    if (keep) {
      out.push_back(static_cast<wchar_t>(c));
    } else {
      // High nibble then low: a space (0x20) becomes "%20" and "&" (0x26) becomes "%26".
      out += {L'%', static_cast<wchar_t>(kHex[c >> 4]), static_cast<wchar_t>(kHex[c & 0x0F])};
    }
  }
  return out;
}

}  // namespace

Redirector::Redirector(std::wstring base_url, OpenHandler handler)
    : base_url_(std::move(base_url)), handler_(std::move(handler)) {
  LOG_DEBUG("redirector for {}", Utf16ToUtf8(base_url_));
}

std::wstring Redirector::MakeUrl(const std::wstring& base_url, const std::wstring& custom_value, const Params& params) {
  // Logs the raw custom value, before encoding.
  LOG_DEBUG("redirecting to {}", Utf16ToUtf8(custom_value));
  auto url = fmt::format(L"{}?customValue={}", base_url, Encode(custom_value));
  for (const auto& [key, value] : params) url += fmt::format(L"&{}={}", Encode(key), Encode(value));
  LOG_TRACE("open redirect url={}", Utf16ToUtf8(url));
  return url;
}

void Redirector::Redirect(const std::wstring& custom_value, const Params& params) const {
  // The quotes make the shell take the whole address, "&" characters included, as one item; the
  // handler receives the quoted form too.
  const auto url = fmt::format(L"\"{}\"", MakeUrl(base_url_, custom_value, params));
  // An empty handler throws here, before any shell request is made; returning true skips the shell
  // entirely.
  if (handler_(url, params)) return;
  ProcessHelper::Shell::CreationOptions options;
  options.action = ProcessHelper::Shell::Action::Open;
  options.what = ProcessHelper::Shell::EscapeUrl(url);  // unchanged: it begins with a quotation mark
  // Show value 1 opens the window normally; `wait` false returns as soon as the request is made.
  options.show = 1;
  options.wait = false;
  options.as_user = true;
  ProcessHelper::Shell::SpawnAsUser::Execute(options);
}
