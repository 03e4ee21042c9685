/*
 * Finds the proxy for one request address and turns it into the map the HTTP client takes.
 * GetProxies first gets the process's session id, which is cached in an atomic shared by all
 * threads. In session 0 it impersonates the first active session's user for the length of the
 * lookup. WinHttpProxyResolver then reads the settings and queries WinHTTP, and ConvertProxies
 * keeps the first proxy under the request's scheme. Any exception from impersonation or resolution
 * is logged once and yields an empty map, which means a direct connection.
 */
#include "proxy_helper/get-proxies.h"

#include <atomic>
#include <memory>
#include <optional>

#include "common_helpers/text.h"
#include "impersonation_helper/impersonation-scope.h"
#include "logging/logging.h"
#include "proxy_helper/win-http-proxy-resolver.h"
#include "winhost/environment.h"
#include "winhost/tokens.h"

namespace {

// Marks the cache as empty, and is also what GetCurrentSessionId returns while Windows cannot
// answer, so a failed answer is never cached.
constexpr std::uint32_t kUnknownSession = 0xFFFFFFFF;
std::atomic<std::uint32_t> session_id_cache{kUnknownSession};

// The first active session of the local server; 0 when there is none.
std::uint32_t GetActiveSessionId() {
  winhost::WTS_SESSION_INFOW* sessions = nullptr;
  winhost::DWORD count = 0;
  std::uint32_t active = 0;
  if (winhost::WTSEnumerateSessionsW(winhost::WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
    for (winhost::DWORD i = 0; i < count; ++i) {
      // Only the first active session in Windows' list counts; disconnected ones are skipped.
      if (sessions[i].State == winhost::WTSActive) {
        active = sessions[i].SessionId;
        break;
      }
    }
    // Freed only inside the success branch, since `sessions` is filled only when the enumeration
    // succeeds.
    winhost::WTSFreeMemory(sessions);
  }
  return active;
}

}  // namespace

std::uint32_t GetCurrentSessionId() {
  if (session_id_cache.load() == kUnknownSession) {
    winhost::DWORD session = 0;
    // A failed query leaves the cache unknown, so the next call asks again; a success is kept
    // until ResetCurrentSessionIdCache.
    if (winhost::ProcessIdToSessionId(winhost::GetCurrentProcessId(), &session)) session_id_cache.exchange(session);
  }
  return session_id_cache.load();
}

void ResetCurrentSessionIdCache() { session_id_cache.store(kUnknownSession); }

ProxyMap GetProxies(const std::string& url) {
  const auto session = GetCurrentSessionId();
  LOG_DEBUG("session_id={}", session);

  std::vector<ProxyAddress> proxies;
  try {
    // Session 0 runs as a service would: the settings that count are the desktop user's.
    std::unique_ptr<ImpersonationScope> impersonation;
    if (session == 0) {
      const auto active_session = GetActiveSessionId();
      LOG_DEBUG("active_session_id={}", active_session);
      // The scope impersonates on this thread only; the unique_ptr ends it when the try block
      // exits, on a throw too, before the catch logs.
      impersonation = std::make_unique<ImpersonationScope>(active_session);
    }
    WinHttpProxyResolver resolver;
    proxies = resolver.GetProxiesForUrl(Utf8ToUtf16(url));
    // Releases the WinHTTP session while still impersonating; the resolver, declared after the
    // scope, would otherwise be destroyed first anyway.
    resolver.Close();
  } catch (const std::exception& e) {
    LOG_ERROR("failed to get proxies. error={}", e.what());
    // Drops any partial result, so every failure ends as a direct connection.
    proxies.clear();
  }

  for (const auto& proxy : proxies) LOG_DEBUG("proxy={}. port={}", Utf16ToUtf8(proxy.host), proxy.port);
  if (proxies.empty()) LOG_DEBUG("no proxies");
  return ConvertProxies(url, proxies);
}
