/*
 * Tests Wrapper against a server registered for geo.maker.test under a scoped host root, whose
 * answers and faults each test sets per path. The fixture builds the root, server, log capture and
 * wrapper in that member order, then registers the server in its constructor body. Tests check the
 * parsed record, the request sent, the exception messages and the log lines, including transfers
 * that fail after a 200 status.
 */
#include "geo-ip-web-service/wrapper.h"

#include <gtest/gtest.h>

#include <chrono>

#include "cpr-helper/http-client.h"
#include "logging/testing/log-capture.h"
#include "maker-services/server.h"
#include "winhost/testing/scoped-host-root.h"

namespace GeoIpWebService {
namespace {

using namespace std::chrono_literals;

const std::string kUrl = "https://geo.maker.test/myip";
const std::string kAgent = "Quenmark-Gearwise-11.0.20575.1481";

nlohmann::json FullAnswer() {
  return {{"City", "Lyon"},      {"Country", "France"},          {"Continent", "Europe"}, {"IP", "198.51.100.4"},
          {"ISO", "FR"},         {"Timezone", "Europe/Paris"},   {"Postal", "69001"}};
}

// Runs the request and gives the exception's message, or "" when it returned.
std::string FailureOf(const Wrapper& wrapper) {
  // Only runtime_error is caught; any other exception escapes and fails the test.
  try {
    wrapper.GetGeoIpInfo();
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

class GeoIpWrapperTest : public ::testing::Test {
 protected:
  // The constructor body runs after every member exists, so the server is registered before any
  // test body sets answers.
  GeoIpWrapperTest() { server_.RegisterWithHost(); }

  winhost::testing::ScopedHostRoot root_;
  MakerServices::Server server_{MakerServices::Options{{"geo.maker.test"}}};
  Logging::testing::LogCapture log_;
  // Verifies peers and sends kAgent, the header the first test checks on the recorded request.
  Wrapper wrapper_{kUrl, true, kAgent};
};

TEST_F(GeoIpWrapperTest, AnswerBecomesTheRecord) {
  server_.SetAnswer("/myip", {200, FullAnswer().dump()});
  const auto info = wrapper_.GetGeoIpInfo();
  EXPECT_EQ(std::vector<std::string>({info.City, info.Country, info.Continent, info.IP, info.ISO, info.Timezone,
                                      info.Postal}),
            std::vector<std::string>({"Lyon", "France", "Europe", "198.51.100.4", "FR", "Europe/Paris", "69001"}));
  const auto requests = server_.Requests("/myip");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].Header("User-Agent"), kAgent);
  EXPECT_TRUE(log_.Has("debug: ctor. url=" + kUrl + ". verify_peer=true. user_agent=" + kAgent));
}

TEST_F(GeoIpWrapperTest, MemberOfAnotherTypeLeavesOnlyItsFieldEmpty) {
  auto answer = FullAnswer();
  // A null and an unsigned number show that only the mistyped fields stay empty and that the debug
  // line names the exact JSON type, number_unsigned for 250.
  answer["Postal"] = nullptr;
  answer["ISO"] = 250;
  server_.SetAnswer("/myip", {200, answer.dump()});
  const auto info = wrapper_.GetGeoIpInfo();
  EXPECT_EQ(info.Postal, "");
  EXPECT_EQ(info.ISO, "");
  EXPECT_EQ(info.Timezone, "Europe/Paris");
  EXPECT_TRUE(log_.Has("debug: failed to get Postal. type=null"));
  EXPECT_TRUE(log_.Has("debug: failed to get ISO. type=number_unsigned"));
}

TEST_F(GeoIpWrapperTest, UnusableAnswersThrow) {
  auto without_timezone = FullAnswer();
  without_timezone.erase("Timezone");
  struct Case {
    MakerServices::Answer answer;
    std::string message;
    std::string log_line;
  };
  // The first three bodies fail in parsing: a missing member makes at() throw, text that is not
  // JSON fails to parse, and an array is not an object. Statuses 500 and 204 fail before parsing,
  // even with a good or empty body.
  const Case cases[] = {
      {{200, without_timezone.dump()}, "failed to parse geo ip response", "error: failed to parse geo ip response. error="},
      {{200, "not json"}, "failed to parse geo ip response", "error: failed to parse geo ip response. error="},
      {{200, "[1,2]"}, "failed to parse geo ip response", "error: failed to parse geo ip response. error="},
      {{500, FullAnswer().dump()}, "failed to get geo ip info", "error: failed to get geo ip info. status_code=500"},
      {{204, ""}, "failed to get geo ip info", "error: failed to get geo ip info. status_code=204"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.body);
    // A fresh capture per case keeps each log check to its own request.
    Logging::testing::LogCapture log;
    server_.SetAnswer("/myip", c.answer);
    EXPECT_EQ(FailureOf(wrapper_), c.message);
    EXPECT_NE(log.Text().find(c.log_line), std::string::npos) << log.Text();
  }
}

// A parse error quotes the token it stopped in: an unterminated string quotes the rest of the
// answer, which must not reach the log whole.
TEST_F(GeoIpWrapperTest, AnUnreadableAnswerOfMegabytesIsNotLoggedWhole) {
  // Two MiB with no closing quote; a log under 16 KiB that carries the cut marker shows the
  // message was shortened before logging.
  server_.SetAnswer("/myip", {200, "{\"City\": \"" + std::string(2 * 1024 * 1024, 'c')});
  Logging::testing::LogCapture log;
  EXPECT_EQ(FailureOf(wrapper_), "failed to parse geo ip response");
  EXPECT_TRUE(log.Contains("error: failed to parse geo ip response. error="));
  EXPECT_TRUE(log.Contains("... [cut, "));
  EXPECT_LT(log.Text().size(), 16u * 1024u);
}

TEST_F(GeoIpWrapperTest, NoConnectionOrASilentServerGivesStatusZero) {
  // The unrouted host gives no answer at all, so the status is 0 and the transfer error text is
  // logged.
  EXPECT_EQ(FailureOf(Wrapper("https://unrouted.maker.test/myip", true, kAgent)), "failed to get geo ip info");
  EXPECT_TRUE(log_.Contains("error: failed to get geo ip info. status_code=0. error="));

  // Silent far longer than the limits: only the limits end the request.
  server_.SetFault("/myip", {.delay = 120s});
  // Limits of a second or two end the request long before the 120 s delay would.
  CprHelper::SetDefaultLimits({1s, 2s, 1024, 1s});
  EXPECT_EQ(FailureOf(wrapper_), "failed to get geo ip info");
  CprHelper::SetDefaultLimits({});
}

TEST_F(GeoIpWrapperTest, TransferErrorAfterTheStatusIsAFailure) {
  const auto json = FullAnswer().dump();
  // Padding past the JSON lets each fault break the transfer after a complete document, so only
  // the transfer error can cause the failure.
  server_.SetAnswer("/myip", {200, json + std::string(100, ' ')});
  const MakerServices::Fault faults[] = {
      {.announced_length = json.size() + 200},                // the answer ends short of its length
      {.cut_after = json.size() + 10, .chunked = true},       // the connection drops after the whole JSON
  };
  // Both faults come after status 200 arrives, so the log must pair status_code=200 with an error.
  for (const auto& fault : faults) {
    Logging::testing::LogCapture log;
    server_.SetFault("/myip", fault);
    EXPECT_EQ(FailureOf(wrapper_), "failed to get geo ip info");
    EXPECT_TRUE(log.Contains("error: failed to get geo ip info. status_code=200. error=")) << log.Text();
  }
}

}  // namespace
}  // namespace GeoIpWebService
