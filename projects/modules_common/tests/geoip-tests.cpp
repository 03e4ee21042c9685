/*
 * Checks GeoIp::Get against a local server registered with the host that answers /myip. Get keeps
 * its answer for the whole process, so every step runs in this one order inside a single test.
 */
#include "modules_common/geoip.h"

#include <gtest/gtest.h>

#include "brand/names.h"
#include "logging/testing/log-capture.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "winhost/testing/scoped-host-root.h"

namespace ModulesCommon {
namespace {

// The answer is kept for the whole process, so the whole story is one test.
TEST(GeoIpTest, AsksUntilAnAnswerGivesTheCodeThenKeepsIt) {
  winhost::testing::ScopedHostRoot root;
  MakerServices::Server server(MakerServices::MakerOptions());
  server.RegisterWithHost();
  Logging::testing::LogCapture log;
  const nlohmann::json answer = {{"City", "Porto"},  {"Country", "Portugal"},    {"Continent", "Europe"},
                                 {"IP", "192.0.2.9"}, {"Timezone", "Europe/Lisbon"}, {"Postal", "4000"}};

  server.SetAnswer("/myip", {500, "{}"});
  EXPECT_EQ(GeoIp::Get(), "");
  EXPECT_TRUE(log.Has("error: failed to get geo ip. error=failed to get geo ip info"));

  auto with_number = answer;
  with_number["ISO"] = 620;
  server.SetAnswer("/myip", {200, with_number.dump()});
  // An ISO given as a number is not taken as a code. Get gives empty and, as the third request
  // shows, asks again on the next call.
  EXPECT_EQ(GeoIp::Get(), "");

  auto with_code = answer;
  with_code["ISO"] = "PT";
  server.SetAnswer("/myip", {200, with_code.dump()});
  EXPECT_EQ(GeoIp::Get(), "PT");
  EXPECT_TRUE(log.Has("debug: geo_ip=PT"));
  // This is the kept answer: this call sends no request.
  EXPECT_EQ(GeoIp::Get(), "PT");

  const auto requests = server.Requests("/myip");
  // There are two failed answers and one good one. The repeated Get at the end adds no request.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("User-Agent"), GetUserAgent());
}

}  // namespace
}  // namespace ModulesCommon
