/*
 * Tests the kernel end to end against a local test server registered with the host, inside a
 * scoped host root. Each test starts from valid parameters with periods of 60 minutes, so batches
 * leave only when full or when the kernel is destroyed, and the disk thread scans once at start.
 * The helpers list and read unsent files, write files as the kernel would and collect the Ids the
 * server received, so each test can check that every event is either posted once or kept on disk.
 */
#include "analytics/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "logging/testing/log-capture.h"
#include "maker-services/server.h"
#include "winhost/environment.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/links.h"
#include "winhost/testing/paused-call.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/text.h"
#include "winhost/winhttp.h"

namespace Analytics {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The host is one of those the test server answers for.
const std::string kUrl = "https://analytics.maker.test/api/v1/event";
// ValidFile hashes with this salt, so it must equal event_hash_salt for hand-made files to pass
// the check.
const std::string kSalt = "5d0b4a3e-2f71-4c8e-9a16-b3e0c7d2f184";

template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds timeout = 120s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class AnalyticsKernelTest : public ::testing::Test {
 protected:
  AnalyticsKernelTest() {
    server.RegisterWithHost();
    params.web_service_url = kUrl;
    params.auth = "Basic c2FtcGxlLWFjY291bnQ6SW52ZW50ZWRWYWx1ZUZvclByb2R1Y3Rpb24x";
    params.common_event_params = {{"EventInfo", {{"Source", "installer"}}}, {"Data", {{"A", 1}, {"B", 2}}}};
    params.events_queue_limit = 100;
    params.unsent_events_dir_path = root.path() / "unsent-events";
    params.sent_events_dir_path = root.path() / "sent-events";
    params.user_agent = "Quenmark-Gearwise-11.0.20575.1481";
    params.event_hash_salt = kSalt;
    params.unsent_event_file_size_limit = 65536;
    // The start scan is the only one within a test; the next would come an hour later.
    params.filesystem_events_processing_period = 60;
    params.memory_events_processing_period = 60;
    params.events_batch_size = 10;
    // Thirty days, 2592000 seconds.
    params.event_max_age = 30 * 24 * 3600;
  }

  std::vector<fs::path> UnsentFiles() const {
    std::vector<fs::path> files;
    std::error_code error;
    // Iterating with an error code makes a missing folder an empty list.
    for (fs::directory_iterator it(params.unsent_events_dir_path, error), end; !error && it != end; it.increment(error)) {
      files.push_back(it->path());
    }
    return files;
  }

  Event ReadFile(const fs::path& path) const {
    std::ifstream in(path);
    return nlohmann::json::parse(in).get<Event>();
  }

  fs::path WriteFile(const std::string& name, const std::string& content) const {
    fs::create_directories(params.unsent_events_dir_path);
    auto path = params.unsent_events_dir_path / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // The text of a valid event file for data, as the kernel writes it.
  static std::string ValidFile(const nlohmann::json& data, std::int64_t timestamp, const std::string& url = kUrl) {
    // The hash is built as GetEventHash builds it: MD5 of the dumped data followed by the salt.
    nlohmann::json form = Event{url, data, GetMd5Hex(data.dump() + kSalt), timestamp};
    return form.dump(2);
  }

  // A multiset, so an event posted twice shows up twice.
  std::multiset<int> ReceivedIds() const {
    std::multiset<int> ids;
    for (const auto& event : server.AnalyticsEvents()) ids.insert(event.at("Data").at("Id").get<int>());
    return ids;
  }

  winhost::testing::ScopedHostRoot root;
  MakerServices::Server server{MakerServices::Options{{"analytics.maker.test", "elsewhere.maker.test"}}};
  KernelParams params;
};

struct InvalidParams {
  const char* message;
  void (*spoil)(KernelParams&);
};

TEST_F(AnalyticsKernelTest, RefusesInvalidParametersInOrder) {
  const InvalidParams cases[] = {
      {"empty web service url", [](KernelParams& p) { p.web_service_url.clear(); p.auth.clear(); }},
      {"empty auth", [](KernelParams& p) { p.auth.clear(); }},
      {"empty common event params", [](KernelParams& p) { p.common_event_params = nlohmann::json::object(); }},
      {"empty common event params", [](KernelParams& p) { p.common_event_params = nullptr; }},
      {"empty sent events dir path", [](KernelParams& p) { p.save_sent_events = true; p.sent_events_dir_path.clear(); }},
      {"empty unsent events dir path", [](KernelParams& p) { p.unsent_events_dir_path.clear(); }},
      {"empty event hash salt", [](KernelParams& p) { p.event_hash_salt.clear(); }},
  };
  for (const auto& c : cases) {
    // A fresh copy per case, so each case spoils only its own parameters.
    auto spoilt = params;
    c.spoil(spoilt);
    try {
      Kernel kernel(spoilt);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  params.save_sent_events = false;
  params.sent_events_dir_path.clear();
  // The sent folder is required only when sent events are saved.
  EXPECT_NO_THROW(Kernel kernel(params));
}

TEST_F(AnalyticsKernelTest, SendsBatchesOfMergedEventsWithTheAuthorization) {
  params.save_sent_events = true;
  auto kernel = std::make_unique<Kernel>(params);
  // Null, {} and [] are dropped by Track and never counted.
  for (const auto& empty : {nlohmann::json(), nlohmann::json::object(), nlohmann::json::array()}) kernel->Track(empty);
  for (int id = 0; id < 25; ++id) {
    kernel->Track({{"EventInfo", {{"Type", "ClickButton"}}}, {"Data", {{"Id", id}, {"B", nullptr}}}});
  }
  // 25 events with batch size 10: the first 20 leave as two full batches at once, the last 5 only
  // when the kernel is destroyed.
  ASSERT_TRUE(server.WaitForRequests("/api/v1/event", 2, 120s));  // two full batches at once
  kernel.reset();                                                 // the rest at exit

  auto requests = server.Requests("/api/v1/event");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(requests[0].body).size(), 10u);
  EXPECT_EQ(nlohmann::json::parse(requests[2].body).size(), 5u);
  EXPECT_EQ(requests[0].Header("Authorization"), params.auth);
  EXPECT_EQ(requests[0].Header("User-Agent"), params.user_agent);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("Host"), "analytics.maker.test");

  auto events = server.AnalyticsEvents();
  ASSERT_EQ(events.size(), 25u);
  for (int id = 0; id < 25; ++id) {
    // B is gone because the event's null removes it, and Source and A come from the common
    // parameters.
    EXPECT_EQ(events[id], (nlohmann::json{{"EventInfo", {{"Source", "installer"}, {"Type", "ClickButton"}}},
                                         {"Data", {{"A", 1}, {"Id", id}}}}));
  }
  EXPECT_TRUE(UnsentFiles().empty());
  std::size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(params.sent_events_dir_path)) {
    std::ifstream in(entry.path());
    copies += nlohmann::json::parse(in).size();
  }
  // The copies in the sent folder hold every posted event once, whatever the number of files.
  EXPECT_EQ(copies, 25u);
}

TEST_F(AnalyticsKernelTest, FullQueueStoresAtOnce) {
  Logging::testing::LogCapture log;
  params.events_queue_limit = 3;
  auto kernel = std::make_unique<Kernel>(params);
  // With a limit of 3, events 0 to 2 are queued and 3 and 4 are stored at once, stamped with the
  // time of the first save.
  for (int id = 0; id < 5; ++id) kernel->Track({{"Data", {{"Id", id}}}});
  auto files = UnsentFiles();
  ASSERT_EQ(files.size(), 2u);
  for (const auto& file : files) {
    auto event = ReadFile(file);
    EXPECT_EQ(event.target_url, kUrl);
    EXPECT_EQ(event.hash, GetMd5Hex(event.data.dump() + kSalt));
    EXPECT_NEAR(static_cast<double>(event.timestamp), static_cast<double>(Now()), 5);
  }
  kernel.reset();
  // Only the queued events are posted: even if the start scan sees the two files, the full queue
  // makes it give them back.
  EXPECT_EQ(ReceivedIds(), (std::multiset<int>{0, 1, 2}));
  EXPECT_TRUE(log.Has("warning: unable to add event to queue due to limit reached"));
  // The start of the Authorization value must not occur anywhere in the log.
  EXPECT_EQ(log.Text().find("c2FtcGxl"), std::string::npos);  // the credential is never logged
}

// Service down: one file per event, kept with its first time stamp through further failures;
// once the service is back every event arrives exactly once.
TEST_F(AnalyticsKernelTest, UnsentEventsReachTheServiceOnceWhenItIsBack) {
  server.SetFault("/api/v1/event", {.status = 500});
  {
    Kernel kernel(params);
    // The first full batch of 10 fails and is stored; the remaining 2 fail at destruction and are
    // stored too, giving 12 files.
    for (int id = 0; id < 12; ++id) kernel.Track({{"Data", {{"Id", id}}}});
    ASSERT_TRUE(server.WaitForRequests("/api/v1/event", 1, 120s));
  }
  auto first = UnsentFiles();
  ASSERT_EQ(first.size(), 12u);
  std::map<std::string, std::int64_t> stamps;
  for (const auto& file : first) {
    auto event = ReadFile(file);
    stamps[event.hash] = event.timestamp;
  }
  EXPECT_TRUE(server.AnalyticsEvents().empty());

  // Longer than a second, so any re-stamp would give a different time stamp.
  std::this_thread::sleep_for(1100ms);  // a re-save would take a later time stamp
  {
    Kernel kernel(params);  // still failing: read back, posted, stored again
    ASSERT_TRUE(server.WaitForRequests("/api/v1/event", 3, 120s));
  }
  std::map<std::string, std::int64_t> restamped;
  int saved_again = 0;
  for (const auto& file : UnsentFiles()) {
    auto event = ReadFile(file);
    restamped[event.hash] = event.timestamp;
    saved_again += std::count(first.begin(), first.end(), file) == 0;
  }
  // The files read back are queued, the failed batch is stored again under new names, and shutdown
  // may stop the scan before it reaches the last files.
  EXPECT_GE(saved_again, 10);  // the failed batch at least; the scan may have been stopped before the rest
  // SaveEvent stamps only a zero time stamp, so every file stored again keeps its first one.
  EXPECT_EQ(restamped, stamps);

  server.ClearFaults();
  {
    Kernel kernel(params);
    // Files are deleted once queued, and the queued events are posted by the time the kernel is
    // gone.
    ASSERT_TRUE(WaitUntil([&] { return UnsentFiles().empty(); }));
  }
  std::multiset<int> all;
  for (int id = 0; id < 12; ++id) all.insert(id);
  EXPECT_EQ(ReceivedIds(), all);
  EXPECT_TRUE(UnsentFiles().empty());
}

TEST_F(AnalyticsKernelTest, DamagedOrForgedFilesAreDeletedAndNeverSent) {
  Logging::testing::LogCapture log;
  const std::int64_t now = Now();
  auto valid = ValidFile({{"Data", {{"Id", 1}}}}, now - 60);
  // The limit equals the valid file's size: the size check is strictly greater, so the valid file
  // passes and one more byte fails.
  params.unsent_event_file_size_limit = static_cast<std::uint32_t>(valid.size());
  WriteFile("valid-at-the-size-limit", valid);
  WriteFile("one-byte-over", valid + " ");
  auto tampered = valid;
  // Changes Id 1 into 7 in the text, so the stored hash no longer matches.
  tampered.replace(tampered.find("1}}"), 1, "7");
  WriteFile("tampered", tampered);
  auto form = nlohmann::json::parse(valid);
  auto lower = form;
  std::string hash = lower["hash"];
  std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return std::tolower(c); });
  lower["hash"] = hash;
  // The hash comparison is exact and the digest is upper-case, so a lower-case copy is rejected.
  WriteFile("lower-case-hash", lower.dump(2));
  auto undated = form;
  undated.erase("timestamp");
  // A missing time stamp reads as 0, which makes the event far older than 30 days.
  WriteFile("no-timestamp", undated.dump(2));
  auto nowhere = form;
  nowhere.erase("target_url");
  WriteFile("no-target", nowhere.dump(2));
  // A correct hash but another address: refused before the hash check, so nothing ever goes to
  // that host.
  WriteFile("forged", ValidFile({{"Data", {{"Id", 2}}}}, now, "https://elsewhere.maker.test/api/v1/event"));
  WriteFile("not-json", "{");
  // A number where data text is expected throws type_error, caught as a failed load.
  WriteFile("number-data", R"({"data": 5})");
  // A time stamp in the future gives a negative age, below the limit, so Id 3 is posted.
  WriteFile("future", ValidFile({{"Data", {{"Id", 3}}}}, now + 3600));
  // A folder is rejected as not a file and removed because it is empty.
  fs::create_directories(params.unsent_events_dir_path / "a-folder");

  {
    Kernel kernel(params);
    ASSERT_TRUE(WaitUntil([&] { return UnsentFiles().empty(); })) << UnsentFiles().size();
  }
  EXPECT_EQ(ReceivedIds(), (std::multiset<int>{1, 3}));
  for (const auto& request : server.Requests()) EXPECT_EQ(request.Header("Host"), "analytics.maker.test");
  for (const char* line : {"error: event file size is greater than limit. file_size=", "error: hash is invalid",
                           "debug: event is old", "error: no target url", "debug: target url mismatch",
                           "error: failed to load unsent event. error=", "error: not a file. file_path="}) {
    EXPECT_NE(log.Text().find(line), std::string::npos) << line;
  }
  // The first mention of the other host in the log must be that full address followed by a quote;
  // both finds are npos when it never appears.
  EXPECT_EQ(log.Text().find("elsewhere"), log.Text().find("elsewhere.maker.test/api/v1/event\""));
}

// The unsent folder a junction, or the folder above it: nothing there is claimed, read, deleted
// or written; a link planted among the files goes as the link.
TEST_F(AnalyticsKernelTest, NothingIsScannedOrWrittenThroughALink) {
  Logging::testing::LogCapture log;
  const fs::path elsewhere = root.path() / "vendor";
  fs::create_directories(elsewhere / "unsent-events");
  for (int id = 0; id < 3; ++id) {
    std::ofstream(elsewhere / ("event-" + std::to_string(id)), std::ios::binary) << ValidFile({{"Data", {{"Id", id}}}}, Now());
  }
  const auto Listing = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(elsewhere)) names.insert(entry.path().string());
    return names;
  };
  const auto before = Listing();
  // With a limit of 1, two of the three tracked events must be stored, which exercises the refused
  // save.
  params.events_queue_limit = 1;
  for (const fs::path& dir : {params.unsent_events_dir_path, root.path() / "statistics" / "unsent-events"}) {
    SCOPED_TRACE(dir.string());
    // The first pass makes the unsent folder itself a junction, the second its parent folder.
    const fs::path link = dir == params.unsent_events_dir_path ? dir : dir.parent_path();
    ASSERT_TRUE(winhost::CreateJunctionW(link.wstring(), elsewhere.wstring()));
    params.unsent_events_dir_path = dir;
    {
      Kernel kernel(params);
      for (int id = 10; id < 13; ++id) kernel.Track({{"Data", {{"Id", id}}}});
      ASSERT_TRUE(WaitUntil([&] { return log.Has("error: refused to scan unsent events through a link. dir_path=" +
                                                 dir.string() + ". link=" + link.string()); }));
    }
    EXPECT_TRUE(log.Has("error: refused to save events through a link. dir_path=" + dir.string() + ". link=" +
                        link.string()));
    EXPECT_EQ(Listing(), before);
    fs::remove(link);
  }
  EXPECT_EQ(ReceivedIds().count(0), 0u);

  params.unsent_events_dir_path = root.path() / "unsent-events";
  // Writing and removing "x" makes the folder and gives the path for a symbolic link to the other
  // folder's event-0.
  const fs::path planted = WriteFile("x", "");
  fs::remove(planted);
  ASSERT_TRUE(winhost::CreateSymbolicLinkW(planted.wstring(), (elsewhere / "event-0").wstring(), 0));
  {
    Kernel kernel(params);
    ASSERT_TRUE(WaitUntil([&] { return UnsentFiles().empty(); }));
  }
  // The link is deleted as a link: its target is untouched and its event never posted.
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(ReceivedIds().count(0), 0u);
}

// Between listing the unsent folder and taking its files, the folder, or a listed name, is
// swapped for a junction to another vendor's folder (or a link to its file) holding files of the
// same names: nothing there is read, renamed or deleted.
TEST_F(AnalyticsKernelTest, ASwapDuringTheScanReachesNothingOutsideTheFolder) {
  const fs::path dir = params.unsent_events_dir_path;
  const fs::path vendor = root.path() / "vendor";
  // The name "x" takes when this process claims it.
  const std::string claimed_x = "x.claimed-" + std::to_string(winhost::GetCurrentProcessId());
  const auto rename_away = [](const fs::path& path) { fs::rename(path, path.string() + "-moved"); };
  struct Row {
    const char* what;
    // Each stop holds the kernel at that call on that path until the pause is released by clearing
    // pauses.
    std::vector<std::pair<std::string, fs::path>> stops;  // the first one reached
    std::function<void()> swap;
  } rows[] = {
      {"the folder for a junction",
       {{"DeleteFileW", dir / claimed_x}, {"SetFileInformationByHandle", dir / "x"}},
       [&] {
         rename_away(dir);
         ASSERT_TRUE(winhost::CreateJunctionW(dir.wstring(), vendor.wstring()));
       }},
      {"a file for a link to his file",
       {{"NtCreateFile", dir / "y"}},
       [&] {
         rename_away(dir / "y");
         ASSERT_TRUE(winhost::CreateSymbolicLinkW((dir / "y").wstring(), (vendor / "y").wstring(), 0));
       }},
      {"a file for a junction to his folder",
       {{"NtCreateFile", dir / "y"}},
       [&] {
         rename_away(dir / "y");
         ASSERT_TRUE(winhost::CreateJunctionW((dir / "y").wstring(), vendor.wstring()));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Every row starts from fresh folders, so one row's swap does not affect the next.
    fs::remove_all(vendor);
    fs::remove_all(dir);
    fs::remove_all(dir.string() + "-moved");
    fs::create_directories(vendor);
    // The other folder holds files under the very names the kernel would reach, so following a
    // link would touch them.
    for (const auto& name : {claimed_x, std::string("x"), std::string("y")}) {
      std::ofstream(vendor / name, std::ios::binary) << ValidFile({{"Data", {{"Id", 90}}}}, Now());
    }
    const auto before = winhost::testing::SnapshotTree(vendor);
    // Both files fail to parse, so the kernel only deletes them and the real folder ends up empty.
    WriteFile("x", "{");  // rejected and deleted
    WriteFile("y", "{");
    std::vector<std::unique_ptr<winhost::testing::PausedCall>> pauses;
    for (const auto& [operation, target] : row.stops) {
      pauses.push_back(std::make_unique<winhost::testing::PausedCall>(operation, target.string()));
    }
    {
      Kernel kernel(params);
      const bool reached = WaitUntil([&] {
        return std::any_of(pauses.begin(), pauses.end(),
                           [](auto& pause) { return pause->WaitUntilReached(std::chrono::milliseconds(0)); });
      });
      ASSERT_TRUE(reached);
      // The swap happens while the kernel is held, then the release lets it go on.
      row.swap();
      pauses.clear();
      // The scan goes on until only what was renamed away stays in the real folder.
      const auto scanned = [&] {
        // The real folder may have been renamed away; a junction in its place is not the real
        // folder and is skipped.
        for (const fs::path& folder : {fs::path(dir.string() + "-moved"), dir}) {
          if (fs::is_symlink(folder) || !fs::is_directory(folder)) continue;
          for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename() != "y-moved") return false;
          }
        }
        return true;
      };
      EXPECT_TRUE(WaitUntil(scanned));
    }
    // Nothing in the other folder was renamed, changed or deleted, and its event was never posted.
    EXPECT_EQ(winhost::testing::SnapshotTree(vendor), before);
    EXPECT_EQ(ReceivedIds().count(90), 0u);
  }
}

TEST_F(AnalyticsKernelTest, PostsThroughTheUsersProxy) {
  // An unreachable proxy in the user's settings: the post must go through it and fail.
  winhost::SetInternetSettings(L"bob", {.proxy = L"proxy.maker.test:3128"});  // a proxy nobody can reach
  {
    Kernel kernel(params);
    kernel.Track({{"Data", {{"Id", 7}}}});
  }
  EXPECT_TRUE(server.Requests().empty());
  // No request reaches the server, so the event is stored.
  EXPECT_EQ(UnsentFiles().size(), 1u);
}

TEST_F(AnalyticsKernelTest, AnswerCutAfterTheStatusKeepsTheEvent) {
  // Status 200 with a transfer error still counts as unsent.
  server.SetFault("/api/v1/event", {.announced_length = 100});  // "{}" of a promised 100 bytes
  {
    Kernel kernel(params);
    kernel.Track({{"Data", {{"Id", 7}}}});
  }
  ASSERT_EQ(server.Requests("/api/v1/event").size(), 1u);
  EXPECT_EQ(UnsentFiles().size(), 1u);
}

TEST_F(AnalyticsKernelTest, FileThatCannotBeDeletedIsPostedOnce) {
  WriteFile("stuck", ValidFile({{"Data", {{"Id", 4}}}}, Now()));
  winhost::InjectFault({"SetFileInformationByHandle", std::nullopt, 5});  // the deletion through its handle
  // A period of 0 makes the disk thread scan again at once, and a batch size of 1 sends each event
  // as soon as it is queued.
  params.filesystem_events_processing_period = 0;  // scan again and again
  params.events_batch_size = 1;
  {
    Kernel kernel(params);
    ASSERT_TRUE(server.WaitForRequests("/api/v1/event", 1, 120s));
    std::this_thread::sleep_for(300ms);
  }
  // The undeletable file is recorded after the first failure, so later scans do not queue it
  // again.
  EXPECT_EQ(ReceivedIds(), (std::multiset<int>{4}));
  auto pending = winhost::GetPendingRebootOperations();
  // The one pending reboot operation is the deletion of that file in the unsent folder.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(winhost::ToPath(pending[0]).parent_path(), params.unsent_events_dir_path);
}

// A process that ended between claiming a file and sending its event must not lose the event;
// a claim of a running process (here: this one) is left to its owner.
TEST_F(AnalyticsKernelTest, ClaimsOfEndedProcessesAreTakenBack) {
  // The owner id in this name is expected to belong to no running process, so the claim is taken
  // back and the event posted.
  WriteFile("orphan.claimed-2147483000", ValidFile({{"Data", {{"Id", 7}}}}, Now()));
  auto owned = WriteFile("owned.claimed-" + std::to_string(winhost::GetCurrentProcessId()),
                         ValidFile({{"Data", {{"Id", 8}}}}, Now()));
  {
    Kernel kernel(params);
    // Queued once the file is gone; the kernel's end sends what it queued.
    ASSERT_TRUE(WaitUntil([&] { return UnsentFiles().size() == 1; }));
  }
  EXPECT_EQ(ReceivedIds(), (std::multiset<int>{7}));
  EXPECT_EQ(UnsentFiles(), (std::vector<fs::path>{owned}));
}

TEST_F(AnalyticsKernelTest, BatchThatCannotBeWrittenIsStoredAndTheThreadGoesOn) {
  Logging::testing::LogCapture log;
  {
    Kernel kernel(params);
    // Track logs with replaced bytes, so this event is queued; at shutdown the body dump throws,
    // and this event cannot be stored either.
    kernel.Track({{"Data", {{"Id", 5}, {"Text", "\xff"}}}});
    kernel.Track({{"Data", {{"Id", 6}}}});
  }
  EXPECT_TRUE(log.Has("error: failed to process events. error=[json.exception.type_error.316] invalid UTF-8 byte "
                      "at index 0: 0xFF"));
  auto files = UnsentFiles();
  ASSERT_EQ(files.size(), 1u);
  // Only event 6 could be stored from the failed batch.
  EXPECT_EQ(ReadFile(files[0]).data.at("Data").at("Id"), 6);
}

TEST_F(AnalyticsKernelTest, TracksFromManyThreadsArriveOnce) {
  params.events_batch_size = 7;
  params.events_queue_limit = 1000;
  {
    Kernel kernel(params);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&kernel, t] {
        // Four threads of 50 events each: all 200 Ids must arrive exactly once, in batches of 7
        // plus the rest at shutdown.
        for (int i = 0; i < 50; ++i) kernel.Track({{"Data", {{"Id", t * 50 + i}}}});
      });
    }
    for (auto& thread : threads) thread.join();
  }
  std::multiset<int> all;
  for (int id = 0; id < 200; ++id) all.insert(id);
  EXPECT_EQ(ReceivedIds(), all);
}

}  // namespace
}  // namespace Analytics
