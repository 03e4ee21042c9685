/*
 * Tests GetProxies end to end against the simulated Windows host. They cover static, detected and
 * script settings, session-0 impersonation of the active user, failure handling and the session-id
 * cache. Each test gets a fresh host root and log capture from the fixture. The session cache is
 * reset before and after each test so one test's cached id cannot leak into the next. By default
 * the simulated process runs in session 1 as the host's default user, whose settings are the ones
 * read outside session 0.
 */
#include <gtest/gtest.h>

#include <thread>

#include "logging/testing/log-capture.h"
#include "proxy_helper/get-proxies.h"
#include "winhost/faults.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/tokens.h"
#include "winhost/winhttp.h"

namespace {

using winhost::AutoProxyMode;

class GetProxiesTest : public ::testing::Test {
 protected:
  // The cache is process-wide, so without this a session id cached by an earlier test would
  // survive.
  void SetUp() override { ResetCurrentSessionIdCache(); }
  void TearDown() override { ResetCurrentSessionIdCache(); }

  // The process runs in session 0 (as a service would) while alice is signed in to session 2.
  void RunInSessionZeroWithAliceSignedIn() {
    // Makes the simulated ProcessIdToSessionId report 0; if an id was already cached, the cache
    // must be reset afterwards to see it.
    winhost::SetProfileValue("process_session", "0");
    winhost::AddUserAccount({.name = L"alice", .sid = L"S-1-5-21-1-2-3-1002",
                             .elevation_type = winhost::TokenElevationTypeLimited});
    // Sessions 0 and 1 are disconnected, so GetActiveSessionId skips them and returns 2.
    winhost::SetSessions({{0, winhost::WTSDisconnected, L""}, {1, winhost::WTSDisconnected, L""},
                          {2, winhost::WTSActive, L"alice"}});
    winhost::SetInternetSettings(L"alice", {.proxy = L"alice-proxy:3128"});
    // The default user gets different settings, so reading the wrong user would show up as
    // "bob-proxy:8080".
    winhost::SetInternetSettings(L"bob", {.proxy = L"bob-proxy:8080"});
  }

  winhost::testing::ScopedHostRoot root;
  Logging::testing::LogCapture log;
};

TEST_F(GetProxiesTest, NothingConfiguredMeansADirectConnection) {
  EXPECT_TRUE(GetProxies("https://a.example/x").empty());
  // Exact log order: no active_session_id line outside session 0, no proxy lines, and
  // ConvertProxies' own line last.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"debug: session_id=1", "debug: no proxies",
                                                   "debug: convert proxies"}));
}

TEST_F(GetProxiesTest, StaticSettingsGiveTheProxyOfTheRequestsScheme) {
  struct Case {
    const wchar_t* proxy;
    const char* url;
    ProxyMap expected;
  };
  // Mirrors the parser through the whole path: "ftp" alone gives an empty map for https, and stray
  // separators or a portless "p9" are skipped.
  const Case cases[] = {
      {L"p3:3128", "https://a.example/x", {{"https", "p3:3128"}}},
      {L"http=p1:8080;https=p2:8443", "http://a.example/x", {{"http", "p1:8080"}}},
      {L"http=p1:8080;https=p2:8443", "https://a.example/x", {{"https", "p2:8443"}}},
      {L"ftp=p4:21", "https://a.example/x", {}},
      {L"http=http://p7:8080", "http://a.example/x", {{"http", "p7:8080"}}},
      {L"; p3:3128", "https://a.example/x", {{"https", "p3:3128"}}},
      {L"p9 p3:3128", "https://a.example/x", {{"https", "p3:3128"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Overwrites the static setting for each case; the cached session id stays 1 throughout.
    winhost::SetInternetSettings(L"bob", {.proxy = c.proxy});
    EXPECT_EQ(GetProxies(c.url), c.expected);
  }
}

TEST_F(GetProxiesTest, DetectedAndScriptProxiesComeBeforeTheStaticOne) {
  winhost::SetInternetSettings(L"bob", {.auto_config_url = L"http://wpad.example/proxy.pac", .proxy = L"p6:81"});
  // The script's answer is first in the list, so it wins the map, while both proxies are still
  // logged in list order.
  winhost::SetAutoProxyAnswer(AutoProxyMode::kScript, "PROXY p8:8080");
  EXPECT_EQ(GetProxies("https://a.example/x"), (ProxyMap{{"https", "p8:8080"}}));
  EXPECT_TRUE(log.Has("debug: proxy=p8. port=8080"));
  EXPECT_TRUE(log.Has("debug: proxy=p6. port=81"));

  // Nothing answers the script (the host has no script engine): the static proxy is used.
  winhost::SetAutoProxyAnswer(AutoProxyMode::kScript, "");
  EXPECT_EQ(GetProxies("https://a.example/x"), (ProxyMap{{"https", "p6:81"}}));

  // Replaces the settings: no script URL, detection on.
  winhost::SetInternetSettings(L"bob", {.auto_detect = true, .proxy = L"p6:81"});
  winhost::SetAutoProxyAnswer(AutoProxyMode::kAutoDetect, "PROXY p5:80");
  EXPECT_EQ(GetProxies("https://a.example/x"), (ProxyMap{{"https", "p5:80"}}));
}

TEST_F(GetProxiesTest, SessionZeroReadsTheActiveUsersSettings) {
  RunInSessionZeroWithAliceSignedIn();
  EXPECT_EQ(GetProxies("https://a.example/x"), (ProxyMap{{"https", "alice-proxy:3128"}}));
  EXPECT_TRUE(log.Has("debug: session_id=0"));
  EXPECT_TRUE(log.Has("debug: active_session_id=2"));
  // The scope ended with the call, so the test thread is no longer impersonating.
  EXPECT_FALSE(winhost::GetThreadImpersonation());

  // Any other session reads the process's own user, without impersonation.
  winhost::SetProfileValue("process_session", "2");
  // Needed because the first call cached session 0.
  ResetCurrentSessionIdCache();
  // A fresh capture, so only the second call's lines are searched.
  Logging::testing::LogCapture other_session;
  EXPECT_EQ(GetProxies("https://a.example/x"), (ProxyMap{{"https", "bob-proxy:8080"}}));
  EXPECT_EQ(other_session.Text().find("active_session_id"), std::string::npos);
}

TEST_F(GetProxiesTest, FailuresAreLoggedOnceAndGiveADirectConnection) {
  winhost::SetInternetSettings(L"bob", {.proxy = L"p3:3128"});
  // The settings read fails once; the exception is caught and logged, and the static proxy is
  // never reached.
  winhost::InjectFault({.operation = "WinHttpGetIEProxyConfigForCurrentUser", .code = 5, .times = 1});
  EXPECT_TRUE(GetProxies("https://a.example/x").empty());
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "debug: session_id=1",
                             "error: failed to get proxies. error=failed to WinHttpGetIEProxyConfigForCurrentUser",
                             "debug: no proxies", "debug: convert proxies"}));

  RunInSessionZeroWithAliceSignedIn();
  ResetCurrentSessionIdCache();
  // Impersonation fails before any settings are read; the logged message comes from the
  // impersonation scope, and the thread still ends without impersonation.
  winhost::InjectFault({.operation = "WTSQueryUserToken", .code = 5, .times = 1});
  EXPECT_TRUE(GetProxies("https://a.example/x").empty());
  EXPECT_NE(log.Text().find("error: failed to get proxies. error=failed to impersonate user"), std::string::npos);
  EXPECT_FALSE(winhost::GetThreadImpersonation());
}

TEST_F(GetProxiesTest, SessionIdIsAskedAgainUntilWindowsAnswers) {
  winhost::InjectFault({.operation = "ProcessIdToSessionId", .code = 5, .times = 1});
  // The failure returns the unknown marker without caching it; the next call reaches Windows and
  // caches 1, and a later session change is not seen until a reset.
  EXPECT_EQ(GetCurrentSessionId(), 0xFFFFFFFFu);
  EXPECT_EQ(GetCurrentSessionId(), 1u);
  winhost::SetProfileValue("process_session", "0");
  EXPECT_EQ(GetCurrentSessionId(), 1u);  // kept for the process
}

TEST_F(GetProxiesTest, ThreadsImpersonateEachForItself) {
  RunInSessionZeroWithAliceSignedIn();
  std::vector<ProxyMap> results(4);
  std::vector<std::thread> threads;
  // Four threads each impersonate the active user on their own thread; their scopes must not undo
  // one another, and the main thread is checked afterwards.
  for (auto& result : results) threads.emplace_back([&result] { result = GetProxies("http://a.example/"); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, (ProxyMap{{"http", "alice-proxy:3128"}}));
  EXPECT_EQ(GetProxies("http://a.example/"), (ProxyMap{{"http", "alice-proxy:3128"}}));
  EXPECT_FALSE(winhost::GetThreadImpersonation());
}

}  // namespace
