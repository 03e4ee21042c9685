#include "cpr-helper/http-client.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>
#include <cstdlib>
#include <sstream>

#include "maker-services/server.h"
#include "winhost/faults.h"
#include "winhost/network.h"
#include "winhost/testing/scoped-host-root.h"

namespace CprHelper {
namespace {

using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() { server.RegisterWithHost(); }

  static Limits Short() { return {1s, 10s, 1024, 1s}; }

  winhost::testing::ScopedHostRoot root;
  MakerServices::Server server{MakerServices::Options{{"api.maker.test", "files.maker.test"}}};
};

TEST_F(HttpClientTest, RoutedHostKeepsItsNameHeadersAndAuthorization) {
  Request request{.url = "https://api.maker.test/api/feature/GW", .headers = {{"Content-Type", "application/json"},
                                                                               {"User-Agent", "Quenmark-Gearwise-1.2"}}};
  request.body = R"({"platform":"prod"})";
  request.basic_authentication = BasicAuthentication{"user", "secret"};
  auto response = Post(request);
  EXPECT_EQ(response.status_code, 200);
  EXPECT_FALSE(response.error) << response.error.message;
  EXPECT_NE(response.text.find("APPCFG"), std::string::npos);
  EXPECT_EQ(response.header["content-type"], "application/json");
  EXPECT_GT(response.elapsed, 0);

  auto recorded = server.Requests("/api/feature/GW").at(0);
  EXPECT_EQ(recorded.Header("Host"), "api.maker.test");
  EXPECT_EQ(recorded.Header("User-Agent"), "Quenmark-Gearwise-1.2");
  EXPECT_EQ(recorded.Header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(recorded.body, R"({"platform":"prod"})");
}

TEST_F(HttpClientTest, NamesOutsideTheRoutingTableDoNotResolve) {
  auto unrouted = Get({.url = "https://elsewhere.example.com/myip"});
  EXPECT_EQ(unrouted.status_code, 0);
  EXPECT_EQ(unrouted.error.code, ErrorCode::COULDNT_RESOLVE_HOST);

  winhost::InjectFault({"ResolveRoute", std::string("api.maker.test"), 0, 1});
  EXPECT_EQ(Get({.url = "https://api.maker.test/myip"}).error.code, ErrorCode::COULDNT_RESOLVE_HOST);
  EXPECT_TRUE(server.Requests().empty());

  auto proxied = Get({.url = "https://api.maker.test/myip", .proxies = {{"https", "proxy.nowhere.test:3128"}}});
  EXPECT_EQ(proxied.error.code, ErrorCode::COULDNT_RESOLVE_PROXY);
}

TEST_F(HttpClientTest, ProxyVariablesOfTheEnvironmentAreIgnored) {
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  auto response = Get({.url = "https://api.maker.test/myip"});
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  EXPECT_EQ(response.status_code, 200) << response.error.message;
}

TEST_F(HttpClientTest, CertificatesAreCheckedAgainstTheHostsTrustAndName) {
  winhost::AddRoute("stray.maker.test", std::nullopt, server.port());  // routed, not in the certificate
  auto wrong_name = Get({.url = "https://stray.maker.test/myip", .verify_peer = false});
  EXPECT_EQ(wrong_name.error.code, ErrorCode::PEER_FAILED_VERIFICATION) << wrong_name.error.message;

  winhost::testing::ScopedHostRoot untrusting;  // a host that does not trust the test CA
  winhost::AddRoute("api.maker.test", std::nullopt, server.port());
  auto untrusted = Get({.url = "https://api.maker.test/myip"});
  EXPECT_EQ(untrusted.status_code, 0);
  EXPECT_EQ(untrusted.error.code, ErrorCode::PEER_FAILED_VERIFICATION) << untrusted.error.message;
  EXPECT_EQ(Get({.url = "https://api.maker.test/myip", .verify_peer = false}).status_code, 200);
}

TEST_F(HttpClientTest, SilentServerEndsInTheLimits) {
  server.SetFault("/myip", {.delay = 20s});
  auto start = std::chrono::steady_clock::now();
  auto response = Get({.url = "https://api.maker.test/myip", .limits = Short()});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_EQ(response.status_code, 0);
  EXPECT_EQ(response.error.code, ErrorCode::OPERATION_TIMEDOUT);

  SetDefaultLimits(Short());
  EXPECT_EQ(Get({.url = "https://api.maker.test/myip"}).error.code, ErrorCode::OPERATION_TIMEDOUT);
  SetDefaultLimits(Limits{});
}

TEST_F(HttpClientTest, InterruptingTheCallingThreadAbortsUnlessDisabled) {
  server.SetFault("/api/v1/event", {.delay = 3s});
  Response interrupted, uninterruptible;
  boost::thread worker([&] { interrupted = Post({.url = "https://api.maker.test/api/v1/event", .body = "[]"}); });
  ASSERT_TRUE(server.WaitForRequests("/api/v1/event", 1, 5s));
  auto start = std::chrono::steady_clock::now();
  worker.interrupt();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(interrupted.status_code, 0);
  EXPECT_EQ(interrupted.error.code, ErrorCode::ABORTED_BY_CALLBACK);

  boost::thread flusher([&] {
    boost::this_thread::disable_interruption disabled;
    uninterruptible = Post({.url = "https://api.maker.test/api/v1/event", .body = "[]"});
  });
  ASSERT_TRUE(server.WaitForRequests("/api/v1/event", 2, 5s));
  flusher.interrupt();
  flusher.join();
  EXPECT_EQ(uninterruptible.status_code, 401);  // the answer came: the request was not cut short
}

TEST_F(HttpClientTest, DownloadStreamsReportsProgressAndFailsOnCutsAndBadStreams) {
  std::string archive(300000, 'a');
  server.SetFile("application.zip", archive);
  const std::string url = "https://files.maker.test/11.0.1.2/x64/application.zip";

  std::ostringstream whole;
  std::int64_t last_total = 0, last_now = 0;
  auto response = Download(whole, {.url = url, .progress = [&](std::int64_t total, std::int64_t now, auto, auto) {
                                     last_total = total;
                                     last_now = now;
                                     return true;
                                   }});
  EXPECT_EQ(response.status_code, 200);
  EXPECT_EQ(whole.str(), archive);
  EXPECT_TRUE(response.text.empty());
  EXPECT_EQ(response.downloaded_bytes, 300000);
  EXPECT_EQ(last_total, 300000);
  EXPECT_EQ(last_now, 300000);

  std::ostringstream aborted;
  auto stopped = Download(aborted, {.url = url, .progress = [](auto, auto, auto, auto) { return false; }});
  EXPECT_EQ(stopped.error.code, ErrorCode::ABORTED_BY_CALLBACK);

  server.SetFault("application.zip", {.cut_after = 10240, .chunked = true, .times = 1});
  std::ostringstream cut;
  auto short_answer = Download(cut, {.url = url});
  EXPECT_EQ(short_answer.status_code, 200);
  EXPECT_TRUE(short_answer.error);
  EXPECT_LT(cut.str().size(), archive.size());

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_EQ(Download(broken, {.url = url}).error.code, ErrorCode::WRITE_ERROR);
}

TEST_F(HttpClientTest, RedirectsAreFollowedThroughTheRoutes) {
  server.SetFile("installer.exe", "MZ");
  server.SetAnswer("/go", {302, "", "text/plain", {{"Location", "https://files.maker.test/1/win32/installer.exe"}}});
  server.SetAnswer("/plain", {302, "", "text/plain", {{"Location", "http://files.maker.test/1/win32/installer.exe"}}});
  std::ostringstream out;
  auto followed = Download(out, {.url = "https://api.maker.test/go", .https_redirects_only = true});
  EXPECT_EQ(followed.status_code, 200);
  EXPECT_EQ(out.str(), "MZ");
  EXPECT_EQ(followed.url, "https://files.maker.test/1/win32/installer.exe");

  std::ostringstream refused;
  auto plain = Download(refused, {.url = "https://api.maker.test/plain", .https_redirects_only = true});
  EXPECT_EQ(plain.error.code, ErrorCode::UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(plain.status_code, 0);
}

TEST(ErrorCodeNames, FollowTheClientsNumbering) {
  EXPECT_EQ(ErrorCodeName(ErrorCode::OK), "OK");
  EXPECT_EQ(ErrorCodeName(static_cast<ErrorCode>(7)), "COULDNT_CONNECT");
  EXPECT_EQ(ErrorCodeName(static_cast<ErrorCode>(18)), "OPERATION_TIMEDOUT");
  EXPECT_EQ(ErrorCodeName(static_cast<ErrorCode>(38)), "PEER_FAILED_VERIFICATION");
  EXPECT_EQ(ErrorCodeName(static_cast<ErrorCode>(62)), "TOO_LARGE");
  EXPECT_EQ(ErrorCodeName(ErrorCode::UNKNOWN_ERROR), "");
  EXPECT_EQ(ErrorCodeName(static_cast<ErrorCode>(63)), "");
}

}  // namespace
}  // namespace CprHelper
