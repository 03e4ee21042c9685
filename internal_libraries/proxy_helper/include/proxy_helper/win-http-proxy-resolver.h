#pragma once
// Reads the current user's Internet settings and asks WinHTTP for the proxy of one address.
#include <optional>
#include <string>
#include <vector>

#include "proxy_helper/proxy-list.h"
#include "winhost/winhttp.h"

class WinHttpProxyResolver {
 public:
  WinHttpProxyResolver() = default;
  WinHttpProxyResolver(const WinHttpProxyResolver&) = delete;
  WinHttpProxyResolver& operator=(const WinHttpProxyResolver&) = delete;
  ~WinHttpProxyResolver() { Close(); }

  // Proxies for `url`: automatic detection's first, then the configuration script's, then the
  // static list's. Throws std::runtime_error when the settings cannot be read; a failing
  // detection or script only drops its own part.
  std::vector<ProxyAddress> GetProxiesForUrl(const std::wstring& url);

  // One WinHTTP query, by detection or by the script at `script_url`; appends what it finds.
  // Throws std::runtime_error on failure.
  void QueryProxyForUrl(const std::wstring& url, bool auto_detect, const std::optional<std::wstring>& script_url,
                        std::vector<ProxyAddress>& list);

  // Closes the WinHTTP session; the next query opens a new one.
  void Close();

 private:
  winhost::HINTERNET session_ = nullptr;
};
