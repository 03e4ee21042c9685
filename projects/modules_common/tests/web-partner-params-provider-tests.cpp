/*
 * Tests WebPartnerParamsProvider. On construction it reads the time of the running executable and
 * sends one GET to the base url plus /gw, with that time as downloadedDate. It then lays the JSON
 * answer over the default params with mkey2 set to the install id and writes the result to the
 * store file. The fixture registers a local server with the host, writes a small executable whose
 * last write time is fixed to sub-second precision, and has the host report that file as the
 * module path. Each failure tested here ends in the defaults, except a failed module-name lookup,
 * which throws.
 */
#include "modules_common/web-partner-params-provider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>

#include "brand/hosts.h"
#include "cpr-helper/http-client.h"
#include "logging/testing/log-capture.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "partner-params-test-support.h"
#include "winhost/environment.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"

namespace ModulesCommon {
namespace {

using namespace ModulesCommon::testing;
using namespace std::chrono_literals;

const std::string kWebInstallId = "9d3e7b10-42c6-4a8f-b1d5-6e0f2c8a7b39";
// The provider appends /gw and the downloadedDate query to this base.
const std::string kBaseUrl = std::string(BrandHosts::kPartnerTracking) + "/api/tracking";

// In every expectation here mkey2 is the install id, even when the service sends its own.
PartnerParams DefaultsWithMkey2(const PartnerParams& rows) {
  auto params = DefaultsWith(rows);
  params["mkey2"] = kWebInstallId;
  return params;
}

class WebPartnerParamsProviderTest : public ::testing::Test {
 protected:
  WebPartnerParamsProviderTest() {
    server_.RegisterWithHost();
    // The setup program as downloaded: written 2024-03-05 06:07:08.1234567 UTC.
    WriteFile(exe_, "MZ");
    // 123456700 ns is 1234567 ticks of 100 ns, matching the seven fractional digits in the ISO
    // text.
    const auto written = std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + 6h + 7min + 8s +
                         std::chrono::nanoseconds(123456700);
    std::filesystem::last_write_time(exe_, std::chrono::file_clock::from_sys(written));
    // The provider asks the host for its own module path, and this override points it at the file
    // just written. The destructor clears the override for later tests.
    winhost::SetModuleFileNameOverride(exe_);
  }
  ~WebPartnerParamsProviderTest() override { winhost::SetModuleFileNameOverride(std::nullopt); }

  ScopedDataHost root_;
  MakerServices::Server server_{MakerServices::MakerOptions()};
  // Members are built in declaration order, so this path must stay below root_, whose path() it
  // reads.
  std::filesystem::path exe_ = root_.path() / "Downloads" / "installer.exe";
};

TEST_F(WebPartnerParamsProviderTest, OneRequestNamesTheProductAndTheDownloadTime) {
  // The chrono form keeps all seven fractional digits. The WinApi form keeps only milliseconds, so
  // .1234567 becomes .123.
  EXPECT_EQ(WebPartnerParamsProvider::GetChronoExecutableCreationISOTime(exe_), "2024-03-05T06:07:08.1234567Z");
  EXPECT_EQ(WebPartnerParamsProvider::GetWinApiExecutableCreationISOTime(exe_), "2024-03-05T06:07:08.123Z");

  Logging::testing::LogCapture log;
  WebPartnerParamsProvider provider(kBaseUrl, kWebInstallId);
  const auto requests = server_.Requests("/api/tracking");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/tracking/gw");
  EXPECT_EQ(requests[0].query, "downloadedDate=2024-03-05T06:07:08.1234567Z");
  // This request carries no User-Agent header.
  EXPECT_EQ(requests[0].Header("User-Agent"), "");
  EXPECT_TRUE(log.Has("debug: querying web partner params. full_url=" + kBaseUrl +
                      "/gw?downloadedDate=2024-03-05T06:07:08.1234567Z"));
}

TEST_F(WebPartnerParamsProviderTest, AnswersBecomeCompletedParams) {
  struct Case {
    MakerServices::Answer answer;
    PartnerParams expected;  // besides the defaults and "mkey2"
    std::vector<std::string> log_lines;
  };
  // Integers of any sign, up to the unsigned 64-bit maximum, become their decimal text, and a
  // service mkey2 is dropped with a warning. Booleans, floats, objects and nulls are each dropped
  // with an error naming their JSON type. An array gives its indices as keys, and a bare string
  // gives the empty key. A 204 or an empty 200 gives only the defaults with a warning, and another
  // status logs the code and body.
  const Case cases[] = {
      {{200, R"({"cmp":"c","n":7,"big":3000000000,"neg":-5,"max":18446744073709551615,"mkey2":"svc","src":""})"},
       {{"cmp", "c"}, {"n", "7"}, {"big", "3000000000"}, {"neg", "-5"}, {"max", "18446744073709551615"}, {"src", ""}},
       {"warning: web partner params contain mkey2"}},
      {{200, R"({"cmp":"c","b":true,"f":1.5,"o":{},"z":null})"},
       {{"cmp", "c"}},
       {"error: invalid b property type boolean", "error: invalid f property type number_float",
        "error: invalid o property type object", "error: invalid z property type null"}},
      {{200, R"(["x","y"])"}, {{"0", "x"}, {"1", "y"}}, {}},
      {{200, R"("lone")"}, {{"", "lone"}}, {}},
      {{204, ""}, {}, {"warning: no web partner params."}},
      {{200, ""}, {}, {"warning: empty web partner params empty response"}},
      {{404, "gone"}, {}, {"error: failed to query web partner params. status code=404, text=gone, error=OK, message="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.body);
    server_.SetAnswer("/api/tracking", c.answer);
    Logging::testing::LogCapture log;
    WebPartnerParamsProvider provider(kBaseUrl, kWebInstallId);
    EXPECT_EQ(provider.GetParams(), DefaultsWithMkey2(c.expected));
    // The store file holds exactly the JSON dump of what GetParams returns.
    EXPECT_EQ(ReadFile(StorePath()), nlohmann::json(DefaultsWithMkey2(c.expected)).dump());
    for (const auto& line : c.log_lines) EXPECT_TRUE(log.Has(line)) << line << "\n" << log.Text();
  }
}

TEST_F(WebPartnerParamsProviderTest, TextThatIsNotJsonGivesTheDefaults) {
  // Text that fails to parse is logged as an error and leaves only the defaults.
  server_.SetAnswer("/api/tracking", {200, "{not json"});
  Logging::testing::LogCapture log;
  WebPartnerParamsProvider provider(kBaseUrl, kWebInstallId);
  EXPECT_EQ(provider.GetParams(), DefaultsWithMkey2({}));
  EXPECT_NE(log.Text().find("error: failed to get web partner params. error="), std::string::npos);
}

TEST_F(WebPartnerParamsProviderTest, AnswerCutAfterTheStatusGivesTheDefaults) {
  const std::string json = R"({"cmp":"c"})";
  server_.SetAnswer("/api/tracking", {200, json + std::string(100, ' ')});
  // The announced length is 100 bytes past the body actually sent, so the transfer fails after
  // status 200 has arrived. That status is logged with the failure, and the complete JSON at the
  // start of the body is not used.
  server_.SetFault("/api/tracking", {.announced_length = json.size() + 200});
  Logging::testing::LogCapture log;
  EXPECT_EQ(WebPartnerParamsProvider(kBaseUrl, kWebInstallId).GetParams(), DefaultsWithMkey2({}));
  EXPECT_TRUE(log.Contains("error: failed to query web partner params. status code=200")) << log.Text();
}

TEST_F(WebPartnerParamsProviderTest, UnreachableOrSilentServiceEndsInTheDefaults) {
  Logging::testing::LogCapture log;
  // An unreachable host gives status 0, empty text, an upper-case error name and a non-empty
  // message.
  EXPECT_EQ(WebPartnerParamsProvider("https://unrouted.quenmark.com/api/tracking", kWebInstallId).GetParams(),
            DefaultsWithMkey2({}));
  EXPECT_TRUE(std::regex_search(log.Text(), std::regex("error: failed to query web partner params. status code=0, "
                                                       "text=, error=[A-Z_]+, message=.+")))
      << log.Text();

  // Silent far longer than the limits: only the limits end the request.
  server_.SetFault("/api/tracking", {.delay = 120s});
  // These limits, not the 120 s delay, end the request. They are reset to {} at once so that later
  // requests use the usual limits.
  CprHelper::SetDefaultLimits({1s, 2s, 1024, 1s});
  EXPECT_EQ(WebPartnerParamsProvider(kBaseUrl, kWebInstallId).GetParams(), DefaultsWithMkey2({}));
  CprHelper::SetDefaultLimits({});
  EXPECT_NE(log.Text().find("error: failed to query web partner params. status code=0, text=, "
                           "error=OPERATION_TIMEDOUT, message="),
            std::string::npos);
}

TEST_F(WebPartnerParamsProviderTest, NoExecutableTimeSendsNoRequest) {
  // Without the file its time cannot be read, so the provider logs both errors, sends no request
  // and keeps the defaults.
  std::filesystem::remove(exe_);
  Logging::testing::LogCapture log;
  EXPECT_EQ(WebPartnerParamsProvider(kBaseUrl, kWebInstallId).GetParams(), DefaultsWithMkey2({}));
  EXPECT_NE(log.Text().find("error: failed to get current process path. error="), std::string::npos);
  EXPECT_TRUE(log.Has("error: failed to get current executable creation time"));
  EXPECT_TRUE(server_.Requests("/api/tracking").empty());

  // A failed module-name lookup is not caught: the constructor throws instead of falling back to
  // the defaults.
  winhost::InjectFault({"GetModuleFileNameW", std::nullopt, 5});
  EXPECT_THROW(WebPartnerParamsProvider(kBaseUrl, kWebInstallId), std::runtime_error);
}

TEST_F(WebPartnerParamsProviderTest, FallbackTimeFormFailuresAreLogged) {
  Logging::testing::LogCapture log;
  // The WinApi form gives nullopt and logs the code when opening the file or reading its time
  // fails.
  EXPECT_EQ(WebPartnerParamsProvider::GetWinApiExecutableCreationISOTime(root_.path() / "missing.exe"), std::nullopt);
  EXPECT_TRUE(log.Has("error: error opening file. error code=2"));
  winhost::InjectFault({"GetFileTime", std::nullopt, 5});
  EXPECT_EQ(WebPartnerParamsProvider::GetWinApiExecutableCreationISOTime(exe_), std::nullopt);
  EXPECT_TRUE(log.Has("error: error getting file time. error code=5"));
}

TEST_F(WebPartnerParamsProviderTest, RefusesChangesAndSavesAfterwards) {
  std::shared_ptr<IPartnerParamsProvider> provider = std::make_shared<WebPartnerParamsProvider>(kBaseUrl, kWebInstallId);
  // Even an empty change is refused, and the params stay the defaults with mkey2.
  ExpectChangesAndSavesRefused(*provider, {}, DefaultsWithMkey2({}));
}

}  // namespace
}  // namespace ModulesCommon
