#pragma once
// The proxy a web request should use, from the signed-in desktop user's Internet settings.
#include <cstdint>
#include <string>

#include "proxy_helper/proxy-list.h"

// The proxy for `url` as scheme -> "host:port" (at most one entry); empty for a direct
// connection or when discovery failed. Never throws. A process in session 0 reads the settings
// of the active session's user, impersonating that user on the calling thread meanwhile.
ProxyMap GetProxies(const std::string& url);

// The terminal-services session of the own process, asked once and cached; 0xFFFFFFFF (and
// asked again next time) when Windows cannot answer.
std::uint32_t GetCurrentSessionId();

// Forgets the cached session id (tests that change the process's session).
void ResetCurrentSessionIdCache();
