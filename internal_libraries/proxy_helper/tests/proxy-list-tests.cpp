/*
 * Unit tests for the proxy text parsers and the converter, with no host simulation beyond log
 * capture. Results are compared as "host:port" texts, so an unusable entry shows up by its port -1
 * or its empty host.
 */
#include <gtest/gtest.h>

#include "logging/testing/log-capture.h"
#include "proxy_helper/proxy-list.h"

namespace {

std::vector<std::wstring> Texts(const std::vector<ProxyAddress>& list) {
  std::vector<std::wstring> texts;
  // Port -1 prints as "-1", which makes the unfiltered entries of ParseProxyAddress visible.
  for (const auto& proxy : list) texts.push_back(proxy.host + L":" + std::to_wstring(proxy.port));
  return texts;
}

TEST(ParseProxyList, PicksTheEntriesOfTheRequestedSchemeAndSkipsUnusableOnes) {
  struct Case {
    const wchar_t* scheme;
    const wchar_t* text;
    std::vector<std::wstring> expected;
  };
  // Order is kept across piece kinds: in "p1:80;https=p2:81\tp3:82" a bare entry, a matching one
  // and another bare one all apply to https. "http=:80" has no host and "p5:" no port, so both are
  // dropped.
  const Case cases[] = {
      {L"https", L"p3:3128", {L"p3:3128"}},
      {L"http", L"http=p1:8080;https=p2:8443", {L"p1:8080"}},
      {L"https", L"http=p1:8080;https=p2:8443", {L"p2:8443"}},
      {L"https", L"ftp=p4:21", {}},
      {L"http", L"HTTP=p1:80", {}},  // schemes compare with case
      {L"http", L"http=http://p7:8080", {L"p7:8080"}},
      {L"https", L"p1:80;https=p2:81\tp3:82", {L"p1:80", L"p2:81", L"p3:82"}},
      // Malformed pieces: empty ones, no port, a port that is not a number, no host.
      {L"https", L"; p3:3128", {L"p3:3128"}},
      {L"https", L"p9 p3:3128", {L"p3:3128"}},
      {L"https", L"p3:abc\r\np4:80;;", {L"p4:80"}},
      {L"http", L"http=:80;http=p5:", {}},
      {L"http", L"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::wcslen(c.text)));
    std::vector<ProxyAddress> list;
    ParseProxyList(list, c.scheme, c.text);
    EXPECT_EQ(Texts(list), c.expected);
  }
}

TEST(ParseProxyAddress, DropsAnySchemeAndMarksAMissingPort) {
  std::vector<ProxyAddress> list;
  // "+80" is not digits only, "h4" has no colon so even its host is lost, and eleven digits exceed
  // the nine-digit limit.
  for (const wchar_t* text : {L"socks://h1:1080", L"h2:+80", L"h3:", L"h4", L"h5:99999999999"}) {
    ParseProxyAddress(list, text);
  }
  EXPECT_EQ(Texts(list), (std::vector<std::wstring>{L"h1:1080", L"h2:-1", L"h3:-1", L":-1", L"h5:-1"}));
}

TEST(GetUrlScheme, TextBeforeTheFirstSchemeSeparatorOrHttp) {
  // Only the first "://" counts; the later one stays in the rest of the address.
  EXPECT_EQ(GetUrlScheme(L"https://a.example/x://y"), L"https");
  EXPECT_EQ(GetUrlScheme(L"a.example/path"), L"http");
}

TEST(ConvertProxies, FirstProxyServesTheRequestsOwnScheme) {
  Logging::testing::LogCapture log;
  // Both proxies key on "https"; emplace keeps the first, p5.
  EXPECT_EQ(ConvertProxies("https://a.example/x", {{L"p5", 80}, {L"p6", 81}}),
            (ProxyMap{{"https", "p5:80"}}));
  EXPECT_EQ(ConvertProxies("https://a.example/x", {}), ProxyMap{});
  EXPECT_TRUE(log.Has("debug: convert proxies"));
}

}  // namespace
