/*
 * Tests WinHttpProxyResolver against the simulated WinHTTP, which records every call and answers
 * auto-proxy queries from a configured text. That text is a "PROXY ..." list, a bare error number,
 * or "LOGIN PROXY ...", which first fails with a logon error. The tests check the order the three
 * sources are merged in, when a session is opened, reused or reopened, and which failures are
 * swallowed.
 */
#include <gtest/gtest.h>

#include <regex>

#include "proxy_helper/win-http-proxy-resolver.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"

namespace {

using winhost::AutoProxyMode;

class WinHttpProxyResolverTest : public ::testing::Test {
 protected:
  // Settings of the host's default user, the one the resolver reads.
  void Settings(winhost::InternetSettings settings) { winhost::SetInternetSettings(L"bob", settings); }

  // The call record with session numbers dropped, and the session numbers in order of opening.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    // Drops the " #n" handle serials so the expected call lists need no exact numbers.
    const std::regex serial(" #[0-9]+");
    for (const auto& call : winhost::GetWinHttpCallLog()) calls.push_back(std::regex_replace(call, serial, ""));
    return calls;
  }

  std::vector<std::wstring> Proxies(const std::wstring& url) {
    std::vector<std::wstring> texts;
    // Same "host:port" text form as the parser tests.
    for (const auto& proxy : resolver.GetProxiesForUrl(url)) {
      texts.push_back(proxy.host + L":" + std::to_wstring(proxy.port));
    }
    return texts;
  }

  winhost::testing::ScopedHostRoot root;
  WinHttpProxyResolver resolver;
};

TEST_F(WinHttpProxyResolverTest, DetectionComesBeforeTheScriptBeforeTheStaticList) {
  // All three sources are set, to check the merge order.
  Settings({.auto_detect = true, .auto_config_url = L"http://wpad/proxy.pac", .proxy = L"p6:81"});
  winhost::SetAutoProxyAnswer(AutoProxyMode::kAutoDetect, "PROXY p5:80");
  winhost::SetAutoProxyAnswer(AutoProxyMode::kScript, "PROXY http=p8:88;https=p9:89");
  // The script list is filtered by https, leaving only p9; the order is detection, script, static.
  EXPECT_EQ(Proxies(L"https://a.example/"), (std::vector<std::wstring>{L"p5:80", L"p9:89", L"p6:81"}));
  // Closing before reading the log makes WinHttpCloseHandle appear; one session served both
  // queries.
  resolver.Close();
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "WinHttpOpen",
                         "WinHttpSetTimeouts 10000 10000 5000 5000",
                         "WinHttpGetProxyForUrl auto_detect logon=0 -> p5:80",
                         "WinHttpGetProxyForUrl script logon=0 -> http=p8:88;https=p9:89",
                         "WinHttpCloseHandle",
                     }));
}

TEST_F(WinHttpProxyResolverTest, NothingConfiguredMeansNoQueryAtAll) {
  EXPECT_TRUE(Proxies(L"https://a.example/").empty());
  // Without detection or a script URL no session is opened; only the settings are read.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(WinHttpProxyResolverTest, FailedDetectionReopensTheSessionAndLeavesTheRest) {
  // Nothing answers the detection (12178); the script's server times out (12002); the
  // static list still applies and each failure left a fresh session for the next query.
  Settings({.auto_detect = true, .auto_config_url = L"http://wpad/proxy.pac", .proxy = L"p6:81"});
  // Detection is left unanswered, which the host reports as 12178; the script answers with a
  // timeout. Both errors close the session, so the log shows two open/close pairs.
  winhost::SetAutoProxyAnswer(AutoProxyMode::kScript, "12002");
  // Only the static list survives the two swallowed failures.
  EXPECT_EQ(Proxies(L"http://a.example/"), (std::vector<std::wstring>{L"p6:81"}));
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "WinHttpOpen",
                         "WinHttpSetTimeouts 10000 10000 5000 5000",
                         "WinHttpGetProxyForUrl auto_detect logon=0 -> 12178",
                         "WinHttpCloseHandle",
                         "WinHttpOpen",
                         "WinHttpSetTimeouts 10000 10000 5000 5000",
                         "WinHttpGetProxyForUrl script logon=0 -> 12002",
                         "WinHttpCloseHandle",
                     }));
}

TEST_F(WinHttpProxyResolverTest, OtherFailuresKeepTheSessionAndALogInFailureIsRetriedWithAutoLogOn) {
  std::vector<ProxyAddress> list;
  // 12167 is neither a timeout nor an auto-proxy service error, so the session stays open and the
  // log shows a single WinHttpOpen.
  winhost::SetAutoProxyAnswer(AutoProxyMode::kAutoDetect, "12167");
  EXPECT_THROW(
      {
        try {
          resolver.QueryProxyForUrl(L"https://a.example/", true, std::nullopt, list);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "failed to WinHttpGetProxyForUrl. error=12167");
          throw;
        }
      },
      std::runtime_error);
  winhost::SetAutoProxyAnswer(AutoProxyMode::kScript, "LOGIN PROXY p5:80");
  // Reuses the same session; the first try fails with the logon error 12015 and the retry with
  // logon=1 succeeds.
  resolver.QueryProxyForUrl(L"https://a.example/", false, L"http://wpad/proxy.pac", list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].host, L"p5");
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "WinHttpOpen",
                         "WinHttpSetTimeouts 10000 10000 5000 5000",
                         "WinHttpGetProxyForUrl auto_detect logon=0 -> 12167",
                         "WinHttpGetProxyForUrl script logon=0 -> 12015",
                         "WinHttpGetProxyForUrl script logon=1 -> p5:80",
                     }));
}

TEST_F(WinHttpProxyResolverTest, FailuresToReadSettingsOrOpenASession) {
  // A failed settings read makes GetProxiesForUrl throw instead of returning an empty list.
  winhost::InjectFault({.operation = "WinHttpGetIEProxyConfigForCurrentUser", .code = 5, .times = 1});
  try {
    resolver.GetProxiesForUrl(L"https://a.example/");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to WinHttpGetIEProxyConfigForCurrentUser");
  }

  // Without a session the detection gives nothing, but the static list still counts.
  Settings({.auto_detect = true, .proxy = L"p6:81"});
  winhost::SetAutoProxyAnswer(AutoProxyMode::kAutoDetect, "PROXY p5:80");
  // WinHttpOpen fails once: detection throws inside GetProxiesForUrl, is swallowed, and the static
  // list remains.
  winhost::InjectFault({.operation = "WinHttpOpen", .code = 8, .times = 1});
  EXPECT_EQ(Proxies(L"https://a.example/"), (std::vector<std::wstring>{L"p6:81"}));
  std::vector<ProxyAddress> list;
  // Called directly, the same open failure surfaces as an exception with its own message.
  winhost::InjectFault({.operation = "WinHttpOpen", .code = 8, .times = 1});
  try {
    resolver.QueryProxyForUrl(L"https://a.example/", true, std::nullopt, list);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to open http session");
  }
}

}  // namespace
