/*
 * Tests the host's WinHTTP proxy calls. The first test covers per-user Internet settings as seen
 * through the calling thread's identity. The second covers WinHttpGetProxyForUrl answering from
 * answers set per auto-proxy mode, with its calls written to a log.
 */
#include <gtest/gtest.h>

#include "winhost/errors.h"
#include "winhost/identity.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/winhttp.h"

namespace winhost {
namespace {

TEST(WinHttp, SettingsFollowTheThreadIdentity) {
  testing::ScopedHostRoot root;
  SetInternetSettings(L"Alice", {.auto_detect = true, .proxy = L"p1:8080"});
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  ASSERT_EQ(WinHttpGetIEProxyConfigForCurrentUser(&config), TRUE);
  EXPECT_EQ(config.fAutoDetect, FALSE);  // bob has nothing set
  EXPECT_EQ(config.lpszProxy, nullptr);

  // Settings stored for "Alice" are found while the thread impersonates "alice", so the user is
  // matched regardless of letter case. Impersonation ends before the checks so it does not carry
  // into later code.
  SetThreadImpersonation(L"alice");
  ASSERT_EQ(WinHttpGetIEProxyConfigForCurrentUser(&config), TRUE);
  SetThreadImpersonation(std::nullopt);
  EXPECT_EQ(config.fAutoDetect, TRUE);
  EXPECT_EQ(config.lpszAutoConfigUrl, nullptr);
  ASSERT_NE(config.lpszProxy, nullptr);
  EXPECT_EQ(std::wstring(config.lpszProxy), L"p1:8080");
  // The proxy string is allocated for the caller, who must free it with GlobalFree.
  GlobalFree(config.lpszProxy);
}

TEST(WinHttp, ProxyForUrlAnswersFromThePerModeTable) {
  testing::ScopedHostRoot root;
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  ASSERT_TRUE(session);
  WINHTTP_AUTOPROXY_OPTIONS detect{.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT};
  WINHTTP_AUTOPROXY_OPTIONS script{.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL, .lpszAutoConfigUrl = L"http://wpad/x.pac"};
  WINHTTP_PROXY_INFO info{};

  // With no answer set for either mode, both the auto-detect lookup and the script lookup fail
  // with 12178.
  EXPECT_EQ(WinHttpGetProxyForUrl(session, L"https://a.example/", &detect, &info), FALSE);
  EXPECT_EQ(GetLastError(), 12178u);
  EXPECT_EQ(WinHttpGetProxyForUrl(session, L"https://a.example/", &script, &info), FALSE);
  EXPECT_EQ(GetLastError(), 12178u);

  SetAutoProxyAnswer(AutoProxyMode::kScript, "LOGIN PROXY p5:80");
  // A LOGIN answer fails with 12015 until the options allow automatic logon. After that, the proxy
  // following "LOGIN PROXY" comes back as a named proxy.
  EXPECT_EQ(WinHttpGetProxyForUrl(session, L"https://a.example/", &script, &info), FALSE);
  EXPECT_EQ(GetLastError(), 12015u);
  script.fAutoLogonIfChallenged = TRUE;
  ASSERT_EQ(WinHttpGetProxyForUrl(session, L"https://a.example/", &script, &info), TRUE);
  EXPECT_EQ(info.dwAccessType, WINHTTP_ACCESS_TYPE_NAMED_PROXY);
  EXPECT_EQ(std::wstring(info.lpszProxy), L"p5:80");
  GlobalFree(info.lpszProxy);

  // When the answer is a number, the lookup fails and that number becomes the last error.
  SetAutoProxyAnswer(AutoProxyMode::kAutoDetect, "12002");
  EXPECT_EQ(WinHttpGetProxyForUrl(session, L"https://a.example/", &detect, &info), FALSE);
  EXPECT_EQ(GetLastError(), 12002u);
  EXPECT_EQ(WinHttpCloseHandle(session), TRUE);
  EXPECT_EQ(WinHttpCloseHandle(session), FALSE);
  // Seven entries: WinHttpOpen, all five proxy lookups whether they failed or not, and the first
  // close.
  EXPECT_EQ(GetWinHttpCallLog().size(), 7u);  // the failed second close is not recorded
}

}  // namespace
}  // namespace winhost
