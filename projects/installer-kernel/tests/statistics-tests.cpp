/*
 * Tests Statistics against a local services server registered with the host. The fixture sets a
 * fixed command line, a partner-params provider the test controls, and the program data folder
 * where events that cannot be sent are stored. The tests check event fields, timestamps, the
 * endpoint and authorization for each deploy platform, the last action outcome, how custom data is
 * merged, provider replacement and failure, storing refused events for a later run, tracking from
 * several threads, and that SetLanguage does not block on an event being built. Destroying a
 * Statistics sends the events still queued, so most tests read the server only after its scope
 * closes.
 */
#include "installer-kernel/statistics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <iomanip>
#include <sstream>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "logging/testing/log-capture.h"
#include "brand/folders.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "modules_common/base-partner-params-provider.h"
#include "modules_common/unique-user-id.h"
#include "winhost/command-line.h"
#include "winhost/environment.h"
#include "winhost/testing/scoped-host-root.h"

namespace InstallerKernel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Expected Authorization header values for the production platform and for every other platform;
// tests compare them with request headers and search the log for them.
const std::string kProductionAuth = "Basic c2FtcGxlLWFjY291bnQ6SW52ZW50ZWRWYWx1ZUZvclByb2R1Y3Rpb24x";
const std::string kStageAuth = "Basic dGVzdC1vbmx5LXVzZXI6bWFkZVVwUGFzc3dvcmRGb3JTdGFnZUhvc3Qx";

// A provider whose map the test sets; GetParams can be held until the test lets it go.
class TestProvider : public ModulesCommon::IPartnerParamsProvider {
 public:
  explicit TestProvider(ModulesCommon::PartnerParams params = {}) : params_(std::move(params)) {}
  // The call is counted and waiters are notified before the hold is checked, so WaitForCall can
  // see that a build has started while Hold keeps GetParams from returning.
  ModulesCommon::PartnerParams GetParams() override {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    // Without a Hold, `held_` is false and the call returns a copy of the map at once.
    changed_.wait(lock, [this] { return !held_; });
    return params_;
  }
  void SetParams(const ModulesCommon::PartnerParams& params) override {
    std::lock_guard lock(mutex_);
    params_ = params;
  }
  void SaveParams() override {}

  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Notifying here wakes any GetParams blocked by Hold.
  void Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Returns false if fewer than `count` calls have started within 10 seconds, so a test fails its
  // assertion instead of hanging.
  bool WaitForCall(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return calls_ >= count; });
  }

 private:
  // One mutex guards `held_`, `calls_` and `params_`, and one condition variable serves both the
  // hold and the call count.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int calls_ = 0;
  ModulesCommon::PartnerParams params_;
};

class StatisticsTest : public ::testing::Test {
 protected:
  StatisticsTest() {
    server.RegisterWithHost();
    // One command line for every test: the text is made once per process.
    winhost::SetCommandLineW(LR"(C:\Temp\setup.exe "--install-dir=C:\My Apps" --silent)");
    // The Cmd is made after the command line is set, so it is built from this line.
    cmd = std::make_shared<Cmd>();
    // As the program's start makes it: events that cannot be sent are stored there.
    std::filesystem::create_directories(GetProgramDataDir());
  }
  // `previous_command_line` is the first member, so it is initialized before the constructor body
  // replaces the line; this restores that earlier line.
  ~StatisticsTest() override { winhost::SetCommandLineW(previous_command_line); }

  // The default "prod" selects the production endpoint; other values select the stage endpoint, as
  // the endpoint test shows.
  StatisticsParams Params(const std::string& deploy_platform = "prod") {
    return {deploy_platform, "install-1", provider, cmd};
  }

  std::vector<json> Events() const { return server.AnalyticsEvents(); }

  const std::wstring previous_command_line = winhost::GetCommandLineW();
  winhost::testing::ScopedHostRoot root;
  MakerServices::Server server{MakerServices::MakerOptions()};
  // The one partner param, mkey1=a, is what events report under "Tracking".
  std::shared_ptr<TestProvider> provider = std::make_shared<TestProvider>(ModulesCommon::PartnerParams{{"mkey1", "a"}});
  std::shared_ptr<ICmd> cmd;
};

TEST_F(StatisticsTest, EventsArriveWithTheirFieldsAndTheProductionAuthorization) {
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  {
    Statistics statistics(Params());
    statistics.SetLanguage("de");
    statistics.TrackExecuteAction(Action::Install, Status::Started, {{"ActionRetried", false}});
    statistics.TrackClickButton({{"Button", "Install"}});
  }  // events still queued are sent on the way out

  // The worker may have sent the first event before the second was queued: one request or two.
  const auto requests = server.Requests("/api/v1/event");
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) {
    EXPECT_EQ(request.Header("Authorization"), kProductionAuth);
    EXPECT_EQ(request.Header("Host"), "analytics.quenmark.com");
  }

  const auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  const auto& action = events[0];
  EXPECT_EQ(action["EventInfo"], json({{"EventVersion", 1}, {"ProductId", "gw"}, {"Type", "ExecuteAction"}}));
  const auto& data = action["Data"];
  EXPECT_EQ(data["Action"], "Install");
  EXPECT_EQ(data["ActionStatus"], "Started");
  EXPECT_EQ(data["ActionRetried"], false);
  // Tracking is the provider's map as it was when the event was built.
  EXPECT_EQ(data["Tracking"], json({{"mkey1", "a"}}));
  // SessionID is a lowercase hyphenated UUID, and later events of the same Statistics carry the
  // same value.
  EXPECT_TRUE(std::regex_match(data["SessionID"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
  // CmdLine drops the program path and the quotes around the argument that has a space.
  EXPECT_EQ(data["CmdLine"], R"(--install-dir=C:\My Apps --silent)");
  EXPECT_EQ(data["Trigger"], "User");
  EXPECT_TRUE(std::regex_match(data["Win-id"].get<std::string>(), std::regex("[0-9a-f]{1,8}")));
  EXPECT_EQ(data["Language"], "de");
  EXPECT_EQ(data["Age"], 0);
  EXPECT_FALSE(data.contains("InstallDate"));
  // The common fields lie under every event.
  EXPECT_EQ(data["MachineId"], ModulesCommon::UniqueUserId::Get());
  EXPECT_EQ(data["Platform"], "prod");
  EXPECT_EQ(data["InstallId"], "install-1");
  EXPECT_EQ(data["ProductVersion"], "11.0.20575.1481");
  EXPECT_EQ(data["OsBuild"], 19045);

  const auto& click = events[1];
  EXPECT_EQ(click["EventInfo"]["Type"], "ClickButton");
  EXPECT_EQ(click["Data"]["Button"], "Install");
  EXPECT_EQ(click["Data"]["SessionID"], data["SessionID"]);

  // The credentials are build settings that never reach the log.
  EXPECT_EQ(log.Text().find(kProductionAuth.substr(6)), std::string::npos);
  EXPECT_EQ(log.Text().find(kStageAuth.substr(6)), std::string::npos);
}

TEST_F(StatisticsTest, TimestampIsUtcWithSevenFractionalDigits) {
  const auto before = std::chrono::system_clock::now();
  {
    Statistics statistics(Params());
    statistics.TrackClickButton({});
    statistics.TrackClickButton({});
  }
  const auto after = std::chrono::system_clock::now();
  const auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  std::set<std::string> stamps;
  for (const auto& event : events) {
    const auto text = event["Data"]["Timestamp"].get<std::string>();
    // The form is "YYYY-MM-DD HH:MM:SS" followed by a dot and seven digits; only the first 19
    // characters are parsed below.
    ASSERT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{7})"))) << text;
    std::tm tm{};
    // timegm reads the parsed fields as UTC, so a stamp written in local time would fall outside
    // the before/after window unless the machine runs on UTC.
    std::istringstream(text.substr(0, 19)) >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
    const auto at = std::chrono::system_clock::from_time_t(timegm(&tm));
    // The parse drops the fraction, so `before` is floored too: with before at 12:00:05.300 and a
    // stamp of 12:00:05.4000000, both compare as 12:00:05.
    EXPECT_GE(at, std::chrono::floor<std::chrono::seconds>(before));
    EXPECT_LE(at, after);
    stamps.insert(text);
  }
  // Two events built one after the other still get different stamps.
  EXPECT_EQ(stamps.size(), 2u);
}

// Only the exact text "prod" is production; a change of case or a trailing space selects the stage
// endpoint.
TEST_F(StatisticsTest, EndpointFollowsTheDeployPlatformExactly) {
  const struct {
    const char* platform;
    const char* host;
    const std::string& auth;
  } cases[] = {
      {"prod", "analytics.quenmark.com", kProductionAuth},
      {"Prod", "analytics.quenmark-stage.com", kStageAuth},
      {"prod ", "analytics.quenmark-stage.com", kStageAuth},
      {"beta", "analytics.quenmark-stage.com", kStageAuth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    // Counting requests first makes each case check exactly the one request its own event caused.
    const auto before = server.Requests("/api/v1/event").size();
    {
      Statistics statistics(Params(c.platform));
      statistics.TrackClickButton({});
    }
    const auto requests = server.Requests("/api/v1/event");
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().Header("Host"), c.host);
    EXPECT_EQ(requests.back().Header("Authorization"), c.auth);
  }
}

TEST_F(StatisticsTest, EventsCarryTheLastActionOutcomeAndTheirOwnStep) {
  {
    Statistics statistics(Params());
    statistics.TrackClickButton({});
    statistics.TrackExecuteAction(Action::Install, Status::Failed, {});
    statistics.TrackClickButton({});
    // The event's own Step and StepStatus win over the custom values "mine", while the custom Size
    // passes through.
    statistics.TrackExecuteActionStep(Step::DownloadFile, Status::Succeeded,
                                      {{"Step", "mine"}, {"StepStatus", "mine"}, {"Size", 1}});
    // Out-of-range step and status values give empty strings, and the step event leaves the stored
    // action outcome unchanged (event 4 is still Install/Failed).
    statistics.TrackExecuteActionStep(static_cast<Step>(4), static_cast<Status>(4), {});
    statistics.TrackExecuteAction(Action::Update, Status::Started, {});
    statistics.TrackClickButton({});
  }
  const auto events = Events();
  ASSERT_EQ(events.size(), 7u);
  const auto label = [&](std::size_t i) {
    const auto& data = events[i]["Data"];
    return data["Action"].get<std::string>() + "/" + data["ActionStatus"].get<std::string>();
  };
  // Before any TrackExecuteAction, events are labelled Init/Started.
  EXPECT_EQ(label(0), "Init/Started");
  EXPECT_EQ(label(1), "Install/Failed");
  // A failed Install labels the click and step events that follow it until the next
  // TrackExecuteAction.
  EXPECT_EQ(label(2), "Install/Failed");
  EXPECT_EQ(label(3), "Install/Failed");
  EXPECT_EQ(events[3]["EventInfo"]["Type"], "ExecuteStep");
  EXPECT_EQ(events[3]["Data"]["Step"], "DownloadFile");
  EXPECT_EQ(events[3]["Data"]["StepStatus"], "Succeeded");
  EXPECT_EQ(events[3]["Data"]["Size"], 1);
  EXPECT_EQ(events[4]["Data"]["Step"], "");
  EXPECT_EQ(events[4]["Data"]["StepStatus"], "");
  EXPECT_EQ(label(4), "Install/Failed");
  // A new TrackExecuteAction replaces the stored outcome for itself and for later events.
  EXPECT_EQ(label(5), "Update/Started");
  EXPECT_EQ(label(6), "Update/Started");
}

TEST_F(StatisticsTest, CustomDataIsMergedIntoTheStatisticsOwnData) {
  const struct {
    const char* name;
    json custom;
    std::function<void(const json& data)> check;
  } cases[] = {
      {"replaces a member", {{"Action", "Other"}}, [](const json& d) { EXPECT_EQ(d["Action"], "Other"); }},
      {"null removes an own member", {{"Language", nullptr}}, [](const json& d) { EXPECT_FALSE(d.contains("Language")); }},
      {"null leaves a common member", {{"OsBit", nullptr}}, [](const json& d) { EXPECT_EQ(d["OsBit"], "64bit"); }},
      {"nested objects merge", {{"Tracking", {{"extra", "x"}}}},
       [](const json& d) { EXPECT_EQ(d["Tracking"], json({{"mkey1", "a"}, {"extra", "x"}})); }},
      {"empty object", json::object(), [](const json& d) { EXPECT_EQ(d["Trigger"], "User"); }},
      {"empty array", json::array(), [](const json& d) { EXPECT_EQ(d["Trigger"], "User"); }},
      {"null", nullptr, [](const json& d) { EXPECT_EQ(d["Trigger"], "User"); }},
      {"a text replaces everything", "text", [](const json& d) { EXPECT_EQ(d, "text"); }},
      {"an array replaces everything", json::array({1, 2}), [](const json& d) { EXPECT_EQ(d, json::array({1, 2})); }},
  };
  {
    Statistics statistics(Params());
    for (const auto& c : cases) {
      statistics.TrackClickButton(c.custom);
      // The follow-up event shows that custom data does not persist: Action is back to Init, and
      // Language is empty because SetLanguage was never called.
      statistics.TrackClickButton({});  // the next event is built as usual again
    }
  }
  const auto events = Events();
  ASSERT_EQ(events.size(), 2 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    cases[i].check(events[2 * i]["Data"]);
    EXPECT_EQ(events[2 * i + 1]["Data"]["Action"], "Init");
    EXPECT_EQ(events[2 * i + 1]["Data"]["Language"], "");
  }
}

TEST_F(StatisticsTest, ProviderIsRequiredAndReplaceable) {
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  // The inner try checks the message and then rethrows it, so EXPECT_THROW still sees a
  // runtime_error.
  EXPECT_THROW(
      {
        try {
          Statistics statistics({"prod", "install-1", nullptr, cmd});
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "no partner params provider");
          throw;
        }
      },
      std::runtime_error);
  // The missing provider is logged under the Statistics operation before the constructor throws.
  EXPECT_TRUE(log.Contains("[error] [Statistics] no partner params provider")) << log.Text();

  {
    Statistics statistics(Params());
    EXPECT_EQ(statistics.GetPartnerParamsProvider(), provider);
    auto other = std::make_shared<TestProvider>();
    // The replacement provider has an empty map, so the next event reports an empty Tracking
    // object.
    statistics.SetPartnerParamsProvider(other);
    EXPECT_EQ(statistics.GetPartnerParamsProvider(), other);
    statistics.TrackClickButton({});
  }
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["Data"]["Tracking"], json::object());
}

TEST_F(StatisticsTest, AFailingEventIsLostWithoutReachingTheCaller) {
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  struct FailingProvider : TestProvider {
    ModulesCommon::PartnerParams GetParams() override { throw std::runtime_error("provider broke"); }
  };
  {
    Statistics statistics(Params());
    statistics.SetPartnerParamsProvider(std::make_shared<FailingProvider>());
    // A throwing provider is caught inside tracking: the call returns normally and the event is
    // not sent.
    EXPECT_NO_THROW(statistics.TrackExecuteAction(Action::Uninstall, Status::Failed, {}));
    EXPECT_NO_THROW(statistics.TrackExecuteActionStep(Step::ExtractArchive, Status::Started, "not an object"));
    statistics.SetPartnerParamsProvider(provider);
    statistics.TrackClickButton({});
  }
  // The log holds exactly one failure line with the provider's message, though two track calls ran
  // with that provider.
  EXPECT_EQ(log.Count("failed to track. error=provider broke"), 1) << log.Text();
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  // The outcome stored before the failure still labels later events.
  EXPECT_EQ(events[0]["Data"]["Action"], "Uninstall");
  EXPECT_EQ(events[0]["Data"]["ActionStatus"], "Failed");
}

TEST_F(StatisticsTest, EventsMadeWhileTheServiceFailsAreSentOnceByALaterRun) {
  constexpr int kEvents = 25;
  const auto unsent_dir = GetProgramDataDir() / "statistics" / "unsent-events";
  // Every event post is answered with status 500, so nothing from the first run reaches the
  // server.
  server.SetFault("/api/v1/event", {.status = 500});
  {
    Statistics statistics(Params());
    for (int i = 0; i < kEvents; ++i) statistics.TrackClickButton({{"N", i}});
  }  // the run ends with events still queued: they are stored, not lost
  EXPECT_TRUE(Events().empty());
  std::size_t stored = 0;
  // Each unsent event is stored as its own entry, so 25 tracked events leave 25 entries.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(unsent_dir)) ++stored;
  EXPECT_EQ(stored, static_cast<std::size_t>(kEvents));

  // The failed posts are counted so the batch check below looks only at the second run's requests.
  const auto failed_requests = server.Requests("/api/v1/event").size();
  server.ClearFaults();
  {
    Statistics statistics(Params());
    // The disk thread reads the stored events back at start; full batches leave at once, the
    // rest at the end of the run.
    statistics.TrackClickButton({{"N", kEvents}});
    // 25 stored events plus 1 new one make 26: two full batches of ten, 20 events, leave during
    // the run, and the last 6 go when the run ends; the loop waits for those 20 and for an empty
    // folder, or for 120 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while ((Events().size() < 20 || !std::filesystem::is_empty(unsent_dir)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
  }
  std::multiset<int> received;
  for (const auto& event : Events()) received.insert(event["Data"]["N"].get<int>());
  std::multiset<int> made;
  // `made` holds N from 0 to 25, and the multiset comparison catches any event that arrives twice
  // or not at all.
  for (int i = 0; i <= kEvents; ++i) made.insert(i);
  EXPECT_EQ(received, made);
  // The later run posts them in batches of at most ten.
  const auto requests = server.Requests("/api/v1/event");
  std::size_t posted = 0;
  for (auto it = requests.begin() + static_cast<std::ptrdiff_t>(failed_requests); it != requests.end(); ++it) {
    const auto batch = json::parse(it->body);
    EXPECT_LE(batch.size(), 10u);
    posted += batch.size();
  }
  // The batch sizes add up to 26, so every event was posted exactly once in the second run.
  EXPECT_EQ(posted, made.size());
  for (const auto& entry : std::filesystem::directory_iterator(unsent_dir)) ADD_FAILURE() << "left: " << entry.path();
}

TEST_F(StatisticsTest, ThreadsTrackTogetherAndEveryEventArrivesOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 15;
  {
    Statistics statistics(Params());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&statistics, t] {
        for (int i = 0; i < kPerThread; ++i) {
          // t*15+i gives every event a different N from 0 to 59 across the four threads.
          const json data = {{"N", t * kPerThread + i}};
          // i % 3 rotates through the three tracking calls, and SetLanguage runs between them, so
          // every entry point is used at the same time.
          switch (i % 3) {
            case 0: statistics.TrackClickButton(data); break;
            case 1: statistics.TrackExecuteAction(Action::Install, Status::Started, data); break;
            default: statistics.TrackExecuteActionStep(Step::DownloadFile, Status::Started, data); break;
          }
          statistics.SetLanguage(t % 2 ? "en" : "de");
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  std::set<int> received;
  // insert(...).second is false for a duplicate N, so an event sent twice fails here.
  for (const auto& event : Events()) EXPECT_TRUE(received.insert(event["Data"]["N"].get<int>()).second);
  EXPECT_EQ(received.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST_F(StatisticsTest, SettingTheLanguageDoesNotWaitForAnEventBeingBuilt) {
  Statistics statistics(Params());
  // While held, the provider blocks in GetParams, which keeps the click event's build unfinished.
  provider->Hold();
  auto click = std::async(std::launch::async, [&] { statistics.TrackClickButton({}); });
  ASSERT_TRUE(provider->WaitForCall(1));  // the event is being built, tracking mutex held

  auto language = std::async(std::launch::async, [&] { statistics.SetLanguage("fr"); });
  // SetLanguage finishes within 5 seconds while the build is still blocked, so it does not wait on
  // the tracking mutex.
  EXPECT_EQ(language.wait_for(5s), std::future_status::ready);
  // Releasing lets the click finish, so click.get() returns before the Statistics is destroyed.
  provider->Release();
  click.get();
}

}  // namespace
}  // namespace InstallerKernel
