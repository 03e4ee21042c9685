// What the services answer beyond the expected, through the real setup executable: a redirect
// with a page of its own before the archive, and an error page of many megabytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "installer-kernel/app-info-holder.h"
#include "silent-run-scenario.h"

namespace Scenarios {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using nlohmann::json;

class WebAnswers : public SilentRunScenario {
 protected:
  // The step events of `step`, in the order they were reported.
  std::vector<json> StepEvents(const std::string& step) const {
    std::vector<json> events;
    for (const auto& data : Events()) {
      if (data.value("Step", "") == step) events.push_back(data);
    }
    return events;
  }
};

// The build host sends a short page with its redirect; the archive comes from the other build
// host without a length. The page's length is not the archive's: the download is complete.
TEST_F(WebAnswers, ARedirectCarryingAPageOfItsOwnStillDownloadsTheWholeArchive) {
  server.SetAnswer("application.zip",
                   {302, std::string(600, 'r'), "text/html",
                    {{"Location", "https://builds.gearwise.quenmark-stage.com/11.0.20575.1481/x64/application.zip"}},
                    {}, "builds.gearwise.quenmark.com"});
  server.SetFault("application.zip", {.chunked = true, .host = "builds.gearwise.quenmark-stage.com"});

  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_TRUE(InstallerKernel::AppInfoHolder().Get());
  const auto download = StepEvents("DownloadFile");
  ASSERT_EQ(download.size(), 2u);
  EXPECT_EQ(download[1].value("StepStatus", ""), "Succeeded");
  EXPECT_EQ(download[1].value("ResponseDownloadedBytes", 0u), server.FileSize("application.zip"));
}

// An error page of 15 MiB, from both feature-flags addresses: the log keeps the run's earlier
// lines, and the failure statistics and the analytics upload stay small.
TEST_F(WebAnswers, AHugeErrorPageIsCutInTheLogAndTheStatistics) {
  constexpr std::size_t kPage = 15 * 1024 * 1024;
  server.SetAnswer("/api/feature/GW", {500, std::string(kPage, 'e'), "text/html"});

  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_LT(run.log.size(), 1024u * 1024u);
  EXPECT_THAT(run.log, HasSubstr("/api/update/GW"));  // written before the first error page came
  EXPECT_THAT(run.log, HasSubstr("... [cut, 15728640 bytes in all]"));

  std::vector<std::string> statuses;
  for (const auto& event : StepEvents("GetAppConfigFromWeb")) {
    statuses.push_back(event.value("StepStatus", ""));
    if (event.value("StepStatus", "") != "Failed") continue;
    const std::string text = event.value("ResponseText", "");
    EXPECT_LT(text.size(), 5000u);
    EXPECT_THAT(text, HasSubstr("[cut, 15728640 bytes in all]"));
  }
  EXPECT_THAT(statuses, ElementsAre("Started", "Failed", "Started", "Failed"));
  for (const auto& upload : server.Requests("/api/v1/event")) EXPECT_LT(upload.body.size(), 256u * 1024u);
}

}  // namespace
}  // namespace Scenarios
