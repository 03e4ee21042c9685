/*
 * Exercises the action's DownloadFile step against a local test server registered with the host,
 * running it each time as the only step of a run. Each run that passes the URL check records a
 * Started statistic holding the URL, then a final one whose custom data keys depend on how it
 * ended; the key sets below name those outcomes. Faults set on the server shape each case. The
 * tests cover a plain fetch, progress throttling, answers without a length, failed and incomplete
 * transfers, unwritable targets, the https-only rule for URLs and redirects, an untrusted
 * certificate and a stop request during a stalled transfer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "brand/names.h"
#include "cpr-helper/error.h"
#include "logging/testing/log-capture.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "step-test-support.h"
#include "winhost/network.h"
#include "winhost/testing/test-files.h"
#include "zip_archive/archive.h"

namespace InstallerKernel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::StepTest;
using winhost::testing::ReadTextFile;

using Keys = std::set<std::string>;
// Keys of the Started statistic: only the URL.
const Keys kStartedKeys = {"FileUrl"};
// A success adds the elapsed time and the bytes received.
const Keys kSucceededKeys = {"FileUrl", "ResponseElapsed", "ResponseDownloadedBytes"};
// An answer other than 200, or no answer at all, adds the announced length, the status, the body
// text and the transfer's error code and message.
const Keys kNot200Keys = {"FileUrl",           "ContentLength",       "ResponseElapsed",     "ResponseStatusCode",
                          "ResponseText",      "ResponseErrorCode",   "ResponseErrorMessage"};
// A short transfer also adds the bytes counted by the client and the size of the written file, so
// both sides of the disagreement are kept.
const Keys kIncompleteKeys = {"FileUrl",           "ContentLength",       "ResponseElapsed",
                              "ResponseStatusCode", "ResponseText",       "ResponseErrorCode",
                              "ResponseErrorMessage", "ResponseDownloadedBytes", "DownloadedFileSize"};

std::string RandomBytes(std::size_t size) {
  // A fixed seed makes the same size always yield the same bytes, so a failing case repeats
  // exactly.
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

class DownloadStepTest : public StepTest {
 protected:
  DownloadStepTest() {
    // Registering routes the server's host name to this server, so the step's https requests reach
    // it.
    server_.RegisterWithHost();
    // The target's folder must exist before the download.
    std::filesystem::create_directories(folder_);
  }

  // Runs the download as the action's one counted step; the message of what it threw, or "".
  std::string Download(const std::string& url, const std::filesystem::path& target) {
    try {
      RunAsOnlyStep([&] { action_.DownloadFile(url, target); });
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return {};
  }

  MakerServices::Server server_{MakerServices::MakerOptions()};
  // The URL carries the file name, version and platform, which the server maps to the path checked
  // below.
  const std::string url_ = server_.DownloadUrl("application.zip", "11.0.1.2", "x64");
  const std::filesystem::path folder_ = root_.path() / "Windows" / "Temp" / "download";
  const std::filesystem::path target_ = folder_ / "application.zip";
};

TEST_F(DownloadStepTest, FetchesTheServedArchiveOverHttpsWithTheProductsUserAgent) {
  ASSERT_EQ(Download(url_, target_), "");
  ASSERT_EQ(std::filesystem::file_size(target_), server_.FileSize("application.zip"));
  // Opening the saved file as an archive and finding both entries shows the bytes arrived intact.
  auto archive = zip_archive::Archive::OpenFile(target_, true);
  ASSERT_TRUE(archive);
  std::set<std::string> names;
  for (const auto& entry : archive->GetEntries()) names.insert(entry.name);
  EXPECT_TRUE(names.count("installer.exe") && names.count("Gearwise.exe"));

  auto request = server_.Requests("application.zip").at(0);
  EXPECT_EQ(request.path, "/11.0.1.2/x64/application.zip");
  EXPECT_EQ(request.Header("Host"), "builds.gearwise.quenmark.com");
  EXPECT_EQ(request.Header("User-Agent"), GetUserAgent());

  auto steps = statistics_->Steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].step, Step::DownloadFile);
  EXPECT_EQ(steps[0].status, Status::Started);
  // The Started statistic holds only the URL, since no answer exists yet.
  EXPECT_EQ(steps[0].custom_data, (nlohmann::json{{"FileUrl", url_}}));
  EXPECT_EQ(steps[1].status, Status::Succeeded);
  EXPECT_EQ(steps[1].Keys(), kSucceededKeys);
  EXPECT_EQ(steps[1].custom_data["ResponseDownloadedBytes"], server_.FileSize("application.zip"));
}

TEST_F(DownloadStepTest, ProgressIsThrottledToRisesOfMoreThanThreePoints) {
  // 6 MiB at 24 MiB per second takes about a quarter of a second, long enough for the client to
  // report progress many times.
  const std::string content = RandomBytes(6 * 1024 * 1024);
  server_.SetFile("application.zip", content);
  // Slow enough that the client reports many times along the way.
  server_.SetFault("application.zip", {.bytes_per_second = 24 * 1024 * 1024, .times = 1});
  ASSERT_EQ(Download(url_, target_), "");
  EXPECT_EQ(ReadTextFile(target_), content);

  auto positions = Positions();
  ASSERT_GE(positions.size(), 4u);  // the engine's 0 and 1 around at least two raises of the step
  EXPECT_EQ(positions.front(), 0.0);
  EXPECT_EQ(positions.back(), 1.0);
  // Each rise must exceed 0.03, so after the first report at most 33 more fit below 1.0; adding
  // the first report and the engine's two raises gives 36.
  EXPECT_LE(positions.size(), 34u + 2u);
  // The step's own raises: the first report, then only rises of more than 3 points.
  for (std::size_t i = 2; i + 1 < positions.size(); ++i) EXPECT_GT(positions[i] - positions[i - 1], 0.03) << i;
}

TEST_F(DownloadStepTest, AnAnswerWithoutLengthRaisesOnceAndSkipsTheSizeCheck) {
  server_.SetFile("application.zip", RandomBytes(2 * 1024 * 1024));
  server_.SetFault("application.zip", {.chunked = true, .times = 1});
  ASSERT_EQ(Download(url_, target_), "");
  // The engine's 0, one report at 0 from the step and the engine's 1: with no length, no fraction
  // can be reported.
  EXPECT_THAT(Positions(), ElementsAre(0.0, 0.0, 1.0));
  EXPECT_EQ(statistics_->Steps().back().status, Status::Succeeded);
}

TEST_F(DownloadStepTest, FailuresEndTheStepWithTheirMessageAndStatistics) {
  const std::string content = RandomBytes(64 * 1024);
  struct Case {
    const char* name;
    MakerServices::Fault fault;
    std::string expected_error;
    Keys failed_keys;
    long status;
  };
  const Case cases[] = {
      {"404", {.status = 404, .times = 1}, "Failed to download file", kNot200Keys, 404},
      {"cut after 10 KB", {.cut_after = 10 * 1024, .chunked = true, .times = 1}, "Incomplete download", kIncompleteKeys, 200},
      {"length announced longer", {.announced_length = content.size() + 1000, .times = 1}, "Incomplete download",
       kIncompleteKeys, 200},
  };
  server_.SetFile("application.zip", content);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetStatistics();
    server_.SetFault("application.zip", c.fault);
    // Each row fails with its own message; the cut and over-announced transfers still got status
    // 200.
    EXPECT_EQ(Download(url_, target_), c.expected_error);
    auto steps = statistics_->Steps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].status, Status::Failed);
    EXPECT_EQ(steps[1].Keys(), c.failed_keys);
    EXPECT_EQ(steps[1].custom_data["ResponseStatusCode"], c.status);
    EXPECT_TRUE(std::filesystem::exists(target_));  // whatever arrived stays
  }
}

// A transfer that got no answer (status 0) says why in the log, right after its status line, as
// its statistics do.
TEST_F(DownloadStepTest, ARefusedConnectionLogsItsCauseBesideTheFailure) {
  Logging::testing::LogCapture log;
  // The host name is made to refuse connections, so no status arrives.
  server_.MakeUnreachable("builds.gearwise.quenmark.com");
  ASSERT_EQ(Download(url_, target_), "Failed to download file");
  const auto failed = statistics_->Steps().back().custom_data;
  ASSERT_EQ(failed["ResponseErrorCode"], static_cast<int>(CprHelper::ErrorCode::COULDNT_CONNECT));
  const auto lines = log.Lines();
  // The status line and the cause line must be adjacent in the log.
  const auto status_line = std::find(lines.begin(), lines.end(), "error: failed to download file. status_code=0. text=");
  ASSERT_NE(status_line, lines.end()) << log.Text();
  ASSERT_NE(status_line + 1, lines.end()) << log.Text();
  EXPECT_EQ(status_line[1], "error: download failure cause. url=" + url_ +
                                ". error=COULDNT_CONNECT. message=" + failed["ResponseErrorMessage"].get<std::string>());
}

TEST_F(DownloadStepTest, IncompleteDownloadsReportTheLengthsThatDisagree) {
  const std::string content = RandomBytes(64 * 1024);
  server_.SetFile("application.zip", content);
  server_.SetFault("application.zip", {.announced_length = content.size() + 1000, .times = 1});
  ASSERT_EQ(Download(url_, target_), "Incomplete download");
  auto failed = statistics_->Steps().back().custom_data;
  EXPECT_EQ(failed["ContentLength"], content.size() + 1000);
  EXPECT_EQ(failed["DownloadedFileSize"], content.size());
  EXPECT_EQ(failed["ResponseDownloadedBytes"], content.size());
  // A short transfer still carries the client's error code.
  EXPECT_NE(failed["ResponseErrorCode"], 0);
}

TEST_F(DownloadStepTest, ATargetThatCannotBeWrittenIsAnIncompleteDownload) {
  std::filesystem::create_directories(target_);  // a folder where the file should go
  // Writing into a folder fails at once, with the client's write error.
  EXPECT_EQ(Download(url_, target_), "Incomplete download");
  auto failed = statistics_->Steps().back();
  EXPECT_EQ(failed.Keys(), kIncompleteKeys);
  EXPECT_EQ(failed.custom_data["ResponseErrorCode"], static_cast<int>(CprHelper::ErrorCode::WRITE_ERROR));

  // A small answer without a length stays in the stream's buffer until the file is closed, and
  // only then fails to reach a full device.
  ResetStatistics();
  server_.SetFile("application.zip", "a small answer");
  server_.SetFault("application.zip", {.chunked = true, .times = 1});
  // /dev/full accepts the open but fails every write for lack of space, so the failure only shows
  // when the buffered bytes are flushed at close.
  EXPECT_EQ(Download(url_, "/dev/full"), "Incomplete download");
  EXPECT_EQ(statistics_->Steps().back().Keys(), kIncompleteKeys);
}

TEST_F(DownloadStepTest, OnlyHttpsIsFetchedAndRedirectsStayOnHttps) {
  // A plain http address, another scheme, and an address with no scheme.
  for (const std::string url : {"http://builds.gearwise.quenmark.com/11.0.1.2/x64/application.zip",
                                "ftp://builds.gearwise.quenmark.com/application.zip", "builds.gearwise.quenmark.com/a"}) {
    EXPECT_EQ(Download(url, target_), "Download url is not https") << url;
  }
  // The scheme is checked before the step starts, so no statistics are recorded and no request is
  // sent.
  EXPECT_THAT(statistics_->Steps(), IsEmpty());
  EXPECT_THAT(server_.Requests(), IsEmpty());

  // A redirect to plain http is refused by the client: no status reaches the statistics and the
  // redirect's target is never requested.
  server_.SetAnswer("application.zip", {302, "", "text/plain",
                                        {{"Location", "http://builds.gearwise.quenmark.com/11.0.1.2/x64/installer.exe"}}});
  EXPECT_EQ(Download(url_, target_), "Failed to download file");
  EXPECT_EQ(statistics_->Steps().back().custom_data["ResponseStatusCode"], 0);
  EXPECT_THAT(server_.Requests("installer.exe"), IsEmpty());
}

// A redirect with a short page of its own before the archive: the page's length is not the
// archive's, and its bytes are not among the downloaded ones.
TEST_F(DownloadStepTest, ARedirectsOwnBodyNeitherSetsTheExpectedSizeNorCounts) {
  const std::string content = RandomBytes(300 * 1024);
  server_.SetFile("application.zip", content);
  server_.SetAnswer("/moved", {302, std::string(600, 'r'), "text/html", {{"Location", url_}}});
  const std::string moved_url = "https://builds.gearwise.quenmark.com/moved";
  struct Row {
    const char* name;
    bool chunked;
  };
  // Whether or not the archive has a length, the redirect's 600-byte body must not be counted.
  for (const Row& row : {Row{"archive without a length", true}, Row{"archive with a length", false}}) {
    SCOPED_TRACE(row.name);
    ResetStatistics();
    server_.ClearFaults();
    if (row.chunked) server_.SetFault("application.zip", {.chunked = true});
    // Starts at the redirecting address; the download follows the Location header to the archive.
    ASSERT_EQ(Download(moved_url, target_), "");
    EXPECT_EQ(ReadTextFile(target_), content);
    auto succeeded = statistics_->Steps().back();
    EXPECT_EQ(succeeded.status, Status::Succeeded);
    EXPECT_EQ(succeeded.custom_data["ResponseDownloadedBytes"], content.size());
  }
}

TEST_F(DownloadStepTest, AnUntrustedCertificateFailsTheDownload) {
  // A server whose certificate the host does not trust.
  MakerServices::Server impostor{MakerServices::Options{{"downloads.untrusted.test"}}};
  impostor.RouteWithoutTrust();
  const std::string url = impostor.DownloadUrl("application.zip", "11.0.1.2", "x64");
  EXPECT_EQ(Download(url, target_), "Failed to download file");
  auto failed = statistics_->Steps().back();
  EXPECT_EQ(failed.Keys(), kNot200Keys);
  EXPECT_EQ(failed.custom_data["ResponseStatusCode"], 0);
  // Verification fails during the TLS handshake, so no status code exists and the impostor never
  // sees a request.
  EXPECT_EQ(failed.custom_data["ResponseErrorCode"], static_cast<int>(CprHelper::ErrorCode::PEER_FAILED_VERIFICATION));
  EXPECT_THAT(impostor.Requests(), IsEmpty());
}

TEST_F(DownloadStepTest, AStopRequestEndsAStalledTransfer) {
  const std::string served = RandomBytes(64 * 1024);
  server_.SetFile("application.zip", served);
  // Silent far longer than anything here waits: only the stop request ends the transfer.
  server_.SetFault("application.zip", {.stall = MakerServices::Fault::Stall{10 * 1024, 600s}, .times = 1});
  bool interrupted = false;
  boost::thread worker([&] {
    try {
      RunAsOnlyStep([&] { action_.DownloadFile(url_, target_); });
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  // A generous two-minute limit for the request to reach the server.
  ASSERT_TRUE(server_.WaitForRequests("application.zip", 1, 120s));
  // Wait until part of the first 10 KB has arrived (the step's start and the transfer's first report
  // are both at 0, before any byte): the server is silent after those 10 KB.
  auto some_bytes_arrived = [&] {
    auto positions = Positions();
    return !positions.empty() && positions.back() > 0.0;
  };
  for (auto deadline = std::chrono::steady_clock::now() + 120s;
       std::chrono::steady_clock::now() < deadline && !some_bytes_arrived();)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(some_bytes_arrived());

  // The interrupt reaches the step while it waits on the silent server and ends the transfer.
  worker.interrupt();
  worker.join();
  EXPECT_TRUE(interrupted);
  // An interrupted step records Interrupted instead of Failed, with only the URL in its data.
  EXPECT_THAT(statistics_->StepStatuses(), ElementsAre(Status::Started, Status::Interrupted));
  EXPECT_EQ(statistics_->Steps().back().custom_data, (nlohmann::json{{"FileUrl", url_}}));
  // The partial file stays: what had arrived when the stop came, at most the 10 KB sent.
  const std::string kept = ReadTextFile(target_);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LE(kept.size(), 10u * 1024);
  EXPECT_TRUE(served.starts_with(kept));
}

}  // namespace
}  // namespace InstallerKernel
