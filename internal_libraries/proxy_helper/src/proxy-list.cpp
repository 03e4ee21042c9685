/*
 * Parses the proxy texts Windows hands out into host/port pairs and picks the one a request uses.
 * ParseProxyList splits a list into pieces and filters them by scheme. It hands each address to
 * ParseProxyAddress and keeps only entries with a host and a numeric port. ConvertProxies then
 * maps the request's scheme to the first surviving entry. No state is shared between calls.
 */
#include "proxy_helper/proxy-list.h"


#include "common_helpers/text.h"
#include "logging/logging.h"

namespace {

constexpr std::wstring_view kSchemeSeparator = L"://";
constexpr std::wstring_view kListSeparators = L"; \t\r\n";

// A whole decimal number that fits a port field, else -1.
int ParsePort(const std::wstring& text) {
  // Nine digits at most keep `value` within int (999999999 fits), so "99999999999" gives -1
  // instead of overflowing.
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (wchar_t c : text) {
    // Signs and spaces count as non-digits: "+80" gives -1.
    if (c < L'0' || c > L'9') return -1;
    value = value * 10 + (c - L'0');
  }
  return value;
}

}  // namespace

std::wstring GetUrlScheme(const std::wstring& url) {
  auto end = url.find(kSchemeSeparator);
  return end == std::wstring::npos ? L"http" : url.substr(0, end);
}

void ParseProxyList(std::vector<ProxyAddress>& list, const std::wstring& scheme, const std::wstring& text) {
  std::size_t start = 0;
  // `<=` visits the empty piece after a trailing separator; after the last piece `start` is size +
  // 1 and the loop ends. Empty text yields one empty piece, which is skipped later.
  while (start <= text.size()) {
    auto end = text.find_first_of(kListSeparators, start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring piece = text.substr(start, end - start);
    // Each separator character ends a piece, so "; p3:3128" gives an empty piece, another empty
    // piece, then "p3:3128".
    start = end + 1;

    std::wstring piece_scheme = scheme;
    std::wstring address = piece;
    if (auto equals = piece.find(L'='); equals != std::wstring::npos) {
      piece_scheme = piece.substr(0, equals);
      address = piece.substr(equals + 1);
    }
    // Exact, case-sensitive match; a bare address took the requested scheme above, so it always
    // passes.
    if (piece_scheme != scheme) continue;
    std::vector<ProxyAddress> parsed;
    ParseProxyAddress(parsed, address);
    for (auto& proxy : parsed) {
      // A piece without a colon ("p9") or with an empty host or port (":80", "p5:") parses to an
      // unusable entry and is dropped here.
      if (!proxy.host.empty() && proxy.port != -1) list.push_back(std::move(proxy));
    }
  }
}

void ParseProxyAddress(std::vector<ProxyAddress>& list, const std::wstring& text) {
  std::wstring rest = text;
  if (auto scheme_end = rest.find(kSchemeSeparator); scheme_end != std::wstring::npos) {
    rest.erase(0, scheme_end + kSchemeSeparator.size());
  }
  ProxyAddress proxy;
  // Splits at the first colon; without one the host stays empty too, so "h4" yields ":-1".
  if (auto colon = rest.find(L':'); colon != std::wstring::npos) {
    proxy.host = rest.substr(0, colon);
    proxy.port = ParsePort(rest.substr(colon + 1));
  }
  list.push_back(std::move(proxy));
}

ProxyMap ConvertProxies(const std::string& url, const std::vector<ProxyAddress>& list) {
  LOG_DEBUG("convert proxies");
  ProxyMap proxies;
  if (list.empty()) return proxies;
  const std::string key = url.substr(0, url.find(':'));
  for (const auto& proxy : list) {
    // emplace keeps the first entry for the key: the first proxy found wins.
    proxies.emplace(key, Utf16ToUtf8(proxy.host) + ":" + std::to_string(proxy.port));
  }
  return proxies;
}
