/*
 * Resolves the proxies for one address from the current user's Internet settings through WinHTTP.
 * GetProxiesForUrl reads the settings and runs up to two queries through QueryProxyForUrl,
 * detection then the configuration script. It then parses the static list, appending everything to
 * one list in that order. The WinHTTP session is opened by the first query and reused by later
 * ones. It is closed after a timeout or an auto-proxy service error, or by Close or the
 * destructor, and since copying is deleted the handle has a single owner.
 */
#include "proxy_helper/win-http-proxy-resolver.h"

#include <stdexcept>
#include <string>

#include "common_helpers/scope-guard.h"
#include "winhost/errors.h"

namespace {

// Milliseconds, passed to WinHttpSetTimeouts in the order resolve, connect, send, receive; they
// bound how long a script download or detection can stall.
constexpr int kResolveTimeoutMs = 10000;
constexpr int kConnectTimeoutMs = 10000;
constexpr int kSendTimeoutMs = 5000;
constexpr int kReceiveTimeoutMs = 5000;

}  // namespace

std::vector<ProxyAddress> WinHttpProxyResolver::GetProxiesForUrl(const std::wstring& url) {
  winhost::WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!winhost::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    throw std::runtime_error("failed to WinHttpGetIEProxyConfigForCurrentUser");
  }
  // Frees the three setting strings on every exit, including when a later parse throws.
  ScopeGuard release([&config] {
    winhost::GlobalFree(config.lpszAutoConfigUrl);
    winhost::GlobalFree(config.lpszProxy);
    winhost::GlobalFree(config.lpszProxyBypass);
  });

  std::vector<ProxyAddress> list;
  // A failing detection is swallowed, so after the settings read the method no longer throws for a
  // query failure.
  if (config.fAutoDetect) {
    try {
      QueryProxyForUrl(url, true, std::nullopt, list);
    } catch (const std::exception&) {
      // Detection is optional: the other settings still apply.
    }
  }
  if (config.lpszAutoConfigUrl) {
    try {
      QueryProxyForUrl(url, false, std::wstring(config.lpszAutoConfigUrl), list);
    } catch (const std::exception&) {
      // Same for the script.
    }
  }
  // Parsed with the request's scheme, so "http=p1:8080;https=p2:8443" adds only the matching
  // entry; the bypass list is freed but never consulted.
  if (config.lpszProxy) ParseProxyList(list, GetUrlScheme(url), config.lpszProxy);
  return list;
}

void WinHttpProxyResolver::QueryProxyForUrl(const std::wstring& url, bool auto_detect,
                                            const std::optional<std::wstring>& script_url,
                                            std::vector<ProxyAddress>& list) {
  if (!session_) {
    // The session itself goes direct; it serves only detection and script downloads.
    session_ = winhost::WinHttpOpen(nullptr, winhost::WINHTTP_ACCESS_TYPE_NO_PROXY, winhost::WINHTTP_NO_PROXY_NAME,
                                    winhost::WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session_) throw std::runtime_error("failed to open http session");
    // Set right after each open, so a reopened session gets the same limits again.
    winhost::WinHttpSetTimeouts(session_, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs);
  }

  winhost::WINHTTP_AUTOPROXY_OPTIONS options{};
  if (auto_detect) {
    options.dwFlags |= winhost::WINHTTP_AUTOPROXY_AUTO_DETECT;
    // Detection tries both DHCP and DNS.
    options.dwAutoDetectFlags = winhost::WINHTTP_AUTO_DETECT_TYPE_DHCP | winhost::WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (script_url) {
    options.dwFlags |= winhost::WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script_url->c_str();
  }
  // The first try sends no credentials; only ERROR_WINHTTP_LOGIN_FAILURE triggers the retry with
  // automatic logon.
  options.fAutoLogonIfChallenged = winhost::FALSE;

  winhost::WINHTTP_PROXY_INFO info{};
  winhost::BOOL ok = winhost::WinHttpGetProxyForUrl(session_, url.c_str(), &options, &info);
  if (!ok && winhost::GetLastError() == winhost::ERROR_WINHTTP_LOGIN_FAILURE) {
    options.fAutoLogonIfChallenged = winhost::TRUE;
    ok = winhost::WinHttpGetProxyForUrl(session_, url.c_str(), &options, &info);
  }
  if (!ok) {
    const auto error = winhost::GetLastError();
    // A stuck or failed detection poisons the session; the next query starts afresh.
    if (error == winhost::ERROR_WINHTTP_TIMEOUT || error == winhost::ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR) Close();
    // Any other error, such as 12167, keeps the session for the next query; the message carries
    // the numeric code.
    throw std::runtime_error("failed to WinHttpGetProxyForUrl. error=" + std::to_string(error));
  }
  // Installed only after success, because `info` holds allocated strings only then.
  ScopeGuard release([&info] {
    winhost::GlobalFree(info.lpszProxy);
    winhost::GlobalFree(info.lpszProxyBypass);
  });
  // Only a named-proxy answer is parsed; a direct answer, or one with no text, adds nothing.
  if (info.dwAccessType == winhost::WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy) {
    ParseProxyList(list, GetUrlScheme(url), info.lpszProxy);
  }
}

// A second call finds the handle null and does nothing, so the explicit Close followed by the
// destructor closes the handle only once.
void WinHttpProxyResolver::Close() {
  if (session_) {
    winhost::WinHttpCloseHandle(session_);
    session_ = nullptr;
  }
}
