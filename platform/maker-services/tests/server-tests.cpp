/*
 * Tests Server over real HTTPS with loopback clients that verify its certificate: analytics
 * authorization, faults that run out, delays ended early, cut and misannounced downloads, files
 * served from disk, the update answer and host registration. Each test gets a fresh server for two
 * host names.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include <future>

#include "maker-services/server.h"
#include "winhost/network.h"
#include "winhost/testing/scoped-host-root.h"

namespace MakerServices {
namespace {

using namespace std::chrono_literals;

// Must equal one of the server's built-in accepted values, because the fixture sets no analytics
// authorizations.
const std::string kAuthorization = std::string("Basic ") + "c2FtcGxlLWFjY291bnQ6SW52ZW50ZWRWYWx1ZUZvclByb2R1Y3Rpb24x";

class ServerTest : public ::testing::Test {
 protected:
  // Only hosts are set, so there is no state folder and the certificates come from the shared
  // cache.
  Server server{Options{{"events.maker.test", "files.maker.test"}}};

  std::unique_ptr<httplib::SSLClient> MakeClient(int read_timeout_seconds = 5) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
    client->set_ca_cert_path(server.ca_file().string().c_str());
    client->enable_server_certificate_verification(true);
    client->set_read_timeout(read_timeout_seconds, 0);
    return client;
  }
};

TEST_F(ServerTest, AnalyticsChecksAuthorizationAndStoresWhatItAccepts) {
  auto client_owner = MakeClient();
  auto& client = *client_owner;
  auto refused = client.Post("/api/v1/event", {{"Authorization", "Basic Zm9vOmJhcg=="}}, R"([{"n":1}])",
                             "application/json");
  ASSERT_TRUE(refused);
  // The refused request still counts: the three requests checked below include it.
  EXPECT_EQ(refused->status, 401);
  auto not_array = client.Post("/api/v1/event", {{"Authorization", kAuthorization}}, R"({"n":1})", "application/json");
  EXPECT_EQ(not_array->status, 400);
  auto accepted = client.Post("/api/v1/event", {{"Authorization", kAuthorization}, {"X-Extra", "yes"}},
                              R"([{"n":2},{"n":3}])", "application/json");
  EXPECT_EQ(accepted->status, 200);

  // Only the accepted batch is stored, split into its two elements.
  EXPECT_EQ(server.AnalyticsEvents(), (std::vector<nlohmann::json>{{{"n", 2}}, {{"n", 3}}}));
  auto requests = server.Requests("/api/v1/event");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].method, "POST");
  // Header lookup ignores case.
  EXPECT_EQ(requests[2].Header("x-extra"), "yes");
  EXPECT_EQ(requests[2].body, R"([{"n":2},{"n":3}])");
}

TEST_F(ServerTest, FaultsApplyPerRouteAndRunOut) {
  // With times 1, the first call gets 500 and the second falls back to the default 204. The
  // "/api/tracking" key covers "/api/tracking/gw".
  server.SetFault("/api/tracking", {.status = 500, .times = 1});
  auto client_owner = MakeClient();
  auto& client = *client_owner;
  EXPECT_EQ(client.Get("/api/tracking/gw?downloadedDate=x")->status, 500);
  EXPECT_EQ(client.Get("/api/tracking/gw?downloadedDate=x")->status, 204);
  EXPECT_EQ(client.Get("/myip")->status, 200);
  // The query is recorded without its '?'.
  EXPECT_EQ(server.Requests("/api/tracking").back().query, "downloadedDate=x");

  // A delay alone keeps the default 200 answer.
  server.SetFault("/myip", {.delay = 300ms, .times = 1});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Get("/myip")->status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(ServerTest, ADelayedRequestIsAnsweredOnceTheTestEndsTheDelay) {
  // Held far longer than the client waits: only the end of the delay brings the answer in time.
  server.SetFault("/myip", {.delay = 600s, .times = 1});
  auto client = MakeClient(120);
  auto answer = std::async(std::launch::async, [&] { return client->Get("/myip"); });
  // Handle records the request before it sleeps, so this returns while the answer is still held.
  ASSERT_TRUE(server.WaitForRequests("/myip", 1, 120s));
  EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout);  // held
  server.EndDelays();
  const auto result = answer.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

TEST_F(ServerTest, DownloadsCanBeCutOrMisannounced) {
  // The 100000-byte body is held in memory, not on disk.
  std::string archive(100000, 'z');
  server.SetFile("application.zip", archive);
  auto client_owner = MakeClient();
  auto& client = *client_owner;
  auto whole = client.Get("/11.0.1.2/x64/application.zip");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, archive);
  // No file is registered under that name, so the answer is 404.
  EXPECT_EQ(client.Get("/11.0.1.2/win32/other.exe")->status, 404);

  // The full length is announced but only 10000 bytes are sent, so the client sees a broken
  // response.
  server.SetFault("application.zip", {.cut_after = 10000, .times = 1});
  EXPECT_FALSE(client.Get("/1/x64/application.zip"));
  // Chunked and cut, so the closing chunk never comes.
  server.SetFault("application.zip", {.cut_after = 10000, .chunked = true, .times = 1});
  EXPECT_FALSE(client.Get("/1/x64/application.zip"));
  // 50000 of the 100000 bytes are announced and sent, which is a well-formed but shorter response.
  server.SetFault("application.zip", {.announced_length = 50000, .times = 1});
  auto shorter = client.Get("/1/x64/application.zip");
  ASSERT_TRUE(shorter);
  EXPECT_EQ(shorter->body.size(), 50000u);

  // 10000 bytes are sent, then nothing for 300 ms, then the connection is dropped.
  server.SetFault("application.zip", {.stall = Fault::Stall{10000, 300ms}, .times = 1});
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Get("/1/x64/application.zip"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(ServerTest, ServesTheBuiltProgramsAndArchiveFromDisk) {
  // The archive is tens of megabytes: on a loaded machine a read can wait for seconds.
  auto client_owner = MakeClient(60);
  for (const std::string name : {"application.zip", "installer.exe"}) {
    const auto url = server.DownloadUrl(name, "11.0.1.2", "x86");
    // "x86" maps to "win32", and the origin is the first host.
    EXPECT_EQ(url, "https://events.maker.test/11.0.1.2/win32/" + name);
    auto answer = client_owner->Get(url.substr(url.find("/11.0.1.2")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_GT(server.FileSize(name), 0u);
    EXPECT_EQ(answer->body.size(), server.FileSize(name));
  }
  EXPECT_EQ(server.DownloadUrl("application.zip", "1.2.3.4", "x64"), "https://events.maker.test/1.2.3.4/x64/application.zip");

  auto missing = ::testing::TempDir() + "/no-such-file";
  // A missing file makes ServeFile throw.
  EXPECT_THROW(server.ServeFile("application.zip", missing), std::runtime_error);
}

TEST_F(ServerTest, UpdateAnswerNamesDownloadsOnTheFirstHost) {
  server.SetUpdateVersion("11.0.1.2");
  // The update route answers a POST as well. Its default answer does not look at the method.
  auto answer = MakeClient()->Post("/api/update/GW", "{}", "application/json");
  ASSERT_TRUE(answer);
  // The configuration is a JSON string inside the JSON, so it is parsed twice.
  auto configuration = nlohmann::json::parse(nlohmann::json::parse(answer->body).at("configuration").get<std::string>());
  EXPECT_EQ(configuration.at("version"), "11.0.1.2");
  // Entry 2 is the x64 archive. The "{}" placeholder is sent unchanged.
  EXPECT_EQ(configuration.at("components").at(2).at("url"), "https://events.maker.test/{}/x64/application.zip");
}

TEST_F(ServerTest, RegistersRoutesAndTrustWithTheHost) {
  winhost::testing::ScopedHostRoot root;
  server.RegisterWithHost();
  // Every host in the options is routed, so the second host resolves to this server too.
  EXPECT_EQ(winhost::ResolveRoute("files.maker.test", 443), server.port());
  ASSERT_TRUE(winhost::GetTrustStore().extra_ca_file);
}

}  // namespace
}  // namespace MakerServices
