/*
 * Runs the HTTP client against a local test server that the fixture registers with a scoped host
 * root for two names, so requests go through the same routing as real ones. Each test configures
 * answers or faults on the server, makes requests, and checks both the Response and what the
 * server recorded. The tests cover routing and proxy handling, certificate checks, time limits and
 * thread interruption, streamed downloads with progress, redirect rules, credentials across
 * origins, and the in-memory size cap. A last test pins error names to their numbers.
 */
#include "cpr-helper/http-client.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // Every test starts with a fresh host root and this server registered. Addresses outside the
  // names in Options are expected not to resolve.
  HttpClientTest() { server.RegisterWithHost(); }

  // Short limits used where the server is made to stay silent, so that a request ends in seconds.
  static Limits Short() { return {1s, 10s, 1024, 1s}; }

  winhost::testing::ScopedHostRoot root;
  MakerServices::Server server{MakerServices::Options{{"api.maker.test", "files.maker.test"}}};
};

// Sends a POST through the routed name and checks both the answer and what reached the server.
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

  // at(0) throws when no request was recorded, which fails the test instead of reading past an
  // empty list.
  auto recorded = server.Requests("/api/feature/GW").at(0);
  EXPECT_EQ(recorded.Header("Host"), "api.maker.test");
  EXPECT_EQ(recorded.Header("User-Agent"), "Quenmark-Gearwise-1.2");
  EXPECT_EQ(recorded.Header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(recorded.body, R"({"platform":"prod"})");
}

TEST_F(HttpClientTest, NamesOutsideTheRoutingTableDoNotResolve) {
  // A name outside the routing table fails in ResolveRoute, before any connection, and leaves
  // status at 0.
  auto unrouted = Get({.url = "https://elsewhere.example.com/myip"});
  EXPECT_EQ(unrouted.status_code, 0);
  EXPECT_EQ(unrouted.error.code, ErrorCode::COULDNT_RESOLVE_HOST);

  // Makes route resolution fail for a name that normally resolves. The next check shows that the
  // request then never reaches the server.
  winhost::InjectFault({"ResolveRoute", std::string("api.maker.test"), 0, 1});
  EXPECT_EQ(Get({.url = "https://api.maker.test/myip"}).error.code, ErrorCode::COULDNT_RESOLVE_HOST);
  EXPECT_TRUE(server.Requests().empty());

  // The proxy has no scheme, so it is read as http, and its unrouted host gives
  // COULDNT_RESOLVE_PROXY rather than a host error.
  auto proxied = Get({.url = "https://api.maker.test/myip", .proxies = {{"https", "proxy.nowhere.test:3128"}}});
  EXPECT_EQ(proxied.error.code, ErrorCode::COULDNT_RESOLVE_PROXY);
}

TEST_F(HttpClientTest, ProxyVariablesOfTheEnvironmentAreIgnored) {
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  // Both spellings of the variable point at a loopback port with nothing behind it. A 200 shows
  // that the empty proxy option kept libcurl from using them.
  auto response = Get({.url = "https://api.maker.test/myip"});
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  EXPECT_EQ(response.status_code, 200) << response.error.message;
}

TEST_F(HttpClientTest, CertificatesAreCheckedAgainstTheHostsTrustAndName) {
  // The name routes to the server, but the certificate does not carry it, so the name check fails
  // even with peer verification off.
  winhost::AddRoute("stray.maker.test", std::nullopt, server.port());  // routed, not in the certificate
  auto wrong_name = Get({.url = "https://stray.maker.test/myip", .verify_peer = false});
  EXPECT_EQ(wrong_name.error.code, ErrorCode::PEER_FAILED_VERIFICATION) << wrong_name.error.message;

  // The nested root takes over the host. The route is added again here, so the name resolves and
  // only trust can fail.
  winhost::testing::ScopedHostRoot untrusting;  // a host that does not trust the test CA
  winhost::AddRoute("api.maker.test", std::nullopt, server.port());
  auto untrusted = Get({.url = "https://api.maker.test/myip"});
  EXPECT_EQ(untrusted.status_code, 0);
  EXPECT_EQ(untrusted.error.code, ErrorCode::PEER_FAILED_VERIFICATION) << untrusted.error.message;
  // With peer verification off and a matching name, the same request succeeds, which isolates
  // trust as the cause above.
  EXPECT_EQ(Get({.url = "https://api.maker.test/myip", .verify_peer = false}).status_code, 200);
}

TEST_F(HttpClientTest, SilentServerEndsInTheLimits) {
  // Silent far longer than the limits: only the limits end the request.
  server.SetFault("/myip", {.delay = 120s});
  // Per-request limits take precedence over the defaults.
  auto response = Get({.url = "https://api.maker.test/myip", .limits = Short()});
  EXPECT_EQ(response.status_code, 0);
  EXPECT_EQ(response.error.code, ErrorCode::OPERATION_TIMEDOUT);

  SetDefaultLimits(Short());
  EXPECT_EQ(Get({.url = "https://api.maker.test/myip"}).error.code, ErrorCode::OPERATION_TIMEDOUT);
  // Restores the process-wide defaults, so later tests are not run under the short limits.
  SetDefaultLimits(Limits{});
}

TEST_F(HttpClientTest, InterruptingTheCallingThreadAbortsUnlessDisabled) {
  // Held far longer than any wait here: only the interruption ends the first request.
  server.SetFault("/api/v1/event", {.delay = 120s, .times = 1});
  Response interrupted, uninterruptible;
  boost::thread worker([&] { interrupted = Post({.url = "https://api.maker.test/api/v1/event", .body = "[]"}); });
  // Interrupting only after the server has seen the request makes the abort happen mid-transfer,
  // where PerformInterruptibly checks every 100 ms.
  ASSERT_TRUE(server.WaitForRequests("/api/v1/event", 1, 120s));
  worker.interrupt();
  worker.join();
  EXPECT_EQ(interrupted.status_code, 0);
  // Interruption is reported as a callback abort, with status 0.
  EXPECT_EQ(interrupted.error.code, ErrorCode::ABORTED_BY_CALLBACK);

  // Held a while, so that the stop request comes during the transfer: it must not cut it.
  server.SetFault("/api/v1/event", {.delay = 3s, .times = 1});
  boost::thread flusher([&] {
    // Disabling interruption makes InterruptionPending return false, so the interrupt below must
    // not end the request.
    boost::this_thread::disable_interruption disabled;
    uninterruptible = Post({.url = "https://api.maker.test/api/v1/event", .body = "[]"});
  });
  ASSERT_TRUE(server.WaitForRequests("/api/v1/event", 2, 120s));
  flusher.interrupt();
  flusher.join();
  // Status 401 is the event route's answer.
  EXPECT_EQ(uninterruptible.status_code, 401);  // the answer came: the request was not cut short
}

TEST_F(HttpClientTest, DownloadStreamsReportsProgressAndFailsOnCutsAndBadStreams) {
  std::string archive(300000, 'a');
  server.SetFile("application.zip", archive);
  const std::string url = "https://files.maker.test/11.0.1.2/x64/application.zip";

  std::ostringstream whole;
  std::int64_t last_total = 0, last_now = 0;
  // The progress callback keeps the last values it saw; after a complete download, both equal the
  // file size.
  auto response = Download(whole, {.url = url, .progress = [&](std::int64_t total, std::int64_t now, auto, auto) {
                                     last_total = total;
                                     last_now = now;
                                     return true;
                                   }});
  EXPECT_EQ(response.status_code, 200);
  EXPECT_EQ(whole.str(), archive);
  // The bytes went to the stream, so nothing is gathered in memory.
  EXPECT_TRUE(response.text.empty());
  EXPECT_EQ(response.downloaded_bytes, 300000);
  EXPECT_EQ(last_total, 300000);
  EXPECT_EQ(last_now, 300000);

  std::ostringstream aborted;
  // A callback that returns false stops the download at its first call.
  auto stopped = Download(aborted, {.url = url, .progress = [](auto, auto, auto, auto) { return false; }});
  EXPECT_EQ(stopped.error.code, ErrorCode::ABORTED_BY_CALLBACK);

  // The server cuts the chunked body after 10240 bytes, once. The status line has already arrived,
  // so the status is 200 while an error is still set.
  server.SetFault("application.zip", {.cut_after = 10240, .chunked = true, .times = 1});
  std::ostringstream cut;
  auto short_answer = Download(cut, {.url = url});
  EXPECT_EQ(short_answer.status_code, 200);
  EXPECT_TRUE(short_answer.error);
  EXPECT_LT(cut.str().size(), archive.size());

  std::ostringstream broken;
  // OnBody refuses to write into a stream that is already bad, and the refusal surfaces as
  // WRITE_ERROR.
  broken.setstate(std::ios::badbit);
  EXPECT_EQ(Download(broken, {.url = url}).error.code, ErrorCode::WRITE_ERROR);
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttpsAndAtMostFiveTimes) {
  server.SetFile("installer.exe", "MZ");
  server.SetAnswer("/go", {302, "", "text/plain", {{"Location", "https://files.maker.test/1/win32/installer.exe"}}});
  server.SetAnswer("/plain", {302, "", "text/plain", {{"Location", "http://files.maker.test/1/win32/installer.exe"}}});
  std::ostringstream out;
  // An https redirect is followed, and url reports the final address rather than the first.
  auto followed = Download(out, {.url = "https://api.maker.test/go"});
  EXPECT_EQ(followed.status_code, 200);
  EXPECT_EQ(out.str(), "MZ");
  EXPECT_EQ(followed.url, "https://files.maker.test/1/win32/installer.exe");

  // Each lambda turns into a function pointer through unary +, so that Get and Post can share one
  // loop.
  for (auto* fetch : {+[](const Request& r) { return Get(r); }, +[](const Request& r) { return Post(r); }}) {
    auto plain = fetch({.url = "https://api.maker.test/plain"});
    EXPECT_EQ(plain.error.code, ErrorCode::UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(plain.status_code, 0);
  }
  // The single request for the installer is the followed download above. Neither refused redirect
  // sent a request over plain http.
  EXPECT_EQ(server.Requests("installer.exe").size(), 1u) << "nothing went out over plain http";

  // /hop1 -> /hop2 -> ... -> /hop6 -> /myip
  for (int hop = 1; hop <= 6; ++hop) {
    auto next = hop == 6 ? std::string("/myip") : "/hop" + std::to_string(hop + 1);
    server.SetAnswer("/hop" + std::to_string(hop), {302, "", "text/plain", {{"Location", next}}});
  }
  EXPECT_EQ(Get({.url = "https://api.maker.test/hop2"}).status_code, 200);
  auto too_many = Get({.url = "https://api.maker.test/hop1"});
  EXPECT_EQ(too_many.error.code, ErrorCode::TOO_MANY_REDIRECTS);
  EXPECT_EQ(too_many.status_code, 0);
}

// A redirect that carries a body of its own (a short page) is followed by the real answer: only
// that answer's length reaches the progress callback, only its bytes are counted.
TEST_F(HttpClientTest, ARedirectsBodyAndLengthAreNotTheAnswers) {
  const std::string archive(300 * 1024, 'a');
  server.SetFile("application.zip", archive);
  // The redirect carries a 600-byte body of its own, which must reach neither the stream nor the
  // byte count.
  server.SetAnswer("/go", {302, std::string(600, 'r'), "text/html",
                           {{"Location", "https://files.maker.test/11.0.1.2/x64/application.zip"}}});
  struct Row {
    const char* name;
    bool chunked;
    std::int64_t expected_total;
  };
  // A chunked answer announces no length, so its largest reported total is 0. Otherwise, the total
  // is the file's length and never the redirect's.
  for (const Row& row : {Row{"answer without a length", true, 0}, Row{"answer with a length", false, 300 * 1024}}) {
    SCOPED_TRACE(row.name);
    // Clears the previous row's chunked fault, so the second row gets an answer with a length.
    server.ClearFaults();
    if (row.chunked) server.SetFault("application.zip", {.chunked = true});
    std::ostringstream out;
    std::int64_t largest_total = 0;
    auto response = Download(out, {.url = "https://api.maker.test/go", .progress = [&](std::int64_t total, auto, auto, auto) {
                                     largest_total = std::max(largest_total, total);
                                     return true;
                                   }});
    EXPECT_EQ(response.status_code, 200);
    EXPECT_FALSE(response.error) << response.error.message;
    EXPECT_EQ(out.str(), archive);
    EXPECT_EQ(largest_total, row.expected_total);
    EXPECT_EQ(response.downloaded_bytes, 300 * 1024);
  }
  // In memory too, the redirect's body is left out, so only the file's bytes are counted.
  auto in_memory = Get({.url = "https://api.maker.test/go"});
  EXPECT_EQ(in_memory.downloaded_bytes, 300 * 1024);
}

TEST_F(HttpClientTest, CredentialsAndBodyStayWithTheAddressTheCallerNamed) {
  const std::string credential = "Basic Y2FsbGVyOnNlY3JldA==";
  // 307 keeps the method, so each redirect below arrives as a POST.
  server.SetAnswer("/moved", {307, "", "text/plain", {{"Location", "https://api.maker.test/api/v1/event"}}});
  server.SetAnswer("/elsewhere", {307, "", "text/plain", {{"Location", "https://files.maker.test/api/v1/event"}}});
  server.SetAnswer("/other-port", {307, "", "text/plain", {{"Location", "https://api.maker.test:8443/api/v1/event"}}});
  // Routes port 8443 of the same name to the server, so /other-port differs from the origin only
  // by its port.
  winhost::AddRoute("api.maker.test", 8443, server.port());
  const Header headers = {{"Authorization", credential}, {"Content-Type", "application/json"}};

  // A redirect to the same origin keeps both the Authorization header and the body.
  auto same_host = Post({.url = "https://api.maker.test/moved", .headers = headers, .body = "[{}]"});
  EXPECT_EQ(same_host.status_code, 401) << same_host.error.message;  // answered by the event route
  auto kept = server.Requests("/api/v1/event").at(0);
  EXPECT_EQ(kept.Header("Authorization"), credential);
  EXPECT_EQ(kept.body, "[{}]");

  // A redirect to another host or another port arrives as a POST with no Authorization, neither
  // from the header list nor from basic credentials, and with an empty body.
  for (const auto* path : {"/elsewhere", "/other-port"}) {
    SCOPED_TRACE(path);
    server.ClearFaults();
    auto before = server.Requests("/api/v1/event").size();
    Request request{.url = std::string("https://api.maker.test") + path, .headers = headers, .body = "[{}]"};
    request.basic_authentication = BasicAuthentication{"user", "secret"};
    EXPECT_EQ(Post(request).status_code, 401);
    auto requests = server.Requests("/api/v1/event");
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().Header("Authorization"), "");
    EXPECT_EQ(requests.back().body, "");
  }
  // The request at index 1 is the one from /elsewhere, so its Host header shows the new name
  // rather than the caller's.
  EXPECT_EQ(server.Requests("/api/v1/event").at(1).Header("Host"), "files.maker.test");
}

TEST_F(HttpClientTest, InMemoryAnswersBeyondSixteenMebibytesFail) {
  const std::string big(20 * 1024 * 1024, 'x');
  server.SetAnswer("/myip", {200, big, "text/plain"});
  // The announced length of 20 MiB is refused by libcurl before any bytes are taken, and it is
  // reported with the same message as OnBody's cap.
  auto announced = Get({.url = "https://api.maker.test/myip"});
  EXPECT_EQ(announced.error.code, ErrorCode::FILESIZE_EXCEEDED);
  EXPECT_EQ(announced.error.message, "answer too large");
  EXPECT_TRUE(announced.text.empty());

  server.SetFault("/myip", {.chunked = true});  // no length announced: the cap holds while reading
  // Without an announced length, OnBody's own cap stops the reading. Post takes the same path as
  // Get.
  auto unannounced = Post({.url = "https://api.maker.test/myip"});
  EXPECT_EQ(unannounced.error.code, ErrorCode::FILESIZE_EXCEEDED);
  EXPECT_TRUE(unannounced.text.empty());

  server.SetAnswer("/myip", {200, std::string(1024 * 1024, 'x'), "text/plain"});
  // An answer of 1 MiB stays well under the cap and arrives whole.
  auto ordinary = Get({.url = "https://api.maker.test/myip"});
  EXPECT_FALSE(ordinary.error) << ordinary.error.message;
  EXPECT_EQ(ordinary.text.size(), 1024u * 1024u);
}

// Each name is tied to a fixed number. UNKNOWN_ERROR and numbers past the table have an empty
// name.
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
