#pragma once
// Proxy texts as Windows writes them ("p:8080", "http=p1:8080;https=p2:8443", "http=http://p:80")
// and the proxy map a web request takes.
#include <map>
#include <string>
#include <vector>

// One discovered proxy; port -1 when it was missing or not a number.
struct ProxyAddress {
  std::wstring host;
  int port = -1;
};

// What the HTTP client takes: URL scheme to "host:port"; at most one entry.
using ProxyMap = std::map<std::string, std::string>;

// The text before the first "://"; "http" when there is none.
std::wstring GetUrlScheme(const std::wstring& url);

// Appends the proxies of `text` that apply to `scheme`. Pieces are separated by any of
// "; \t\r\n"; "scheme=address" applies to that scheme only (case-sensitive), a bare address to
// every scheme. Pieces without a usable host and port are skipped: one stray separator must not
// send every request to ":-1".
void ParseProxyList(std::vector<ProxyAddress>& list, const std::wstring& scheme, const std::wstring& text);

// Appends the host and port of "[scheme://]host[:port]"; the port is -1 unless it is a number.
void ParseProxyAddress(std::vector<ProxyAddress>& list, const std::wstring& text);

// The first proxy for the request's own scheme (the address text before its first ":").
ProxyMap ConvertProxies(const std::string& url, const std::vector<ProxyAddress>& list);
