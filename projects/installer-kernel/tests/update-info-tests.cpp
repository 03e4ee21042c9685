// The update information from its three sources, and the choice of a component for this machine.
#include "installer-kernel/update-info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "crypt-helper/base64.h"
#include "logging/testing/log-capture.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "winhost/testing/scoped-host-root.h"

namespace InstallerKernel {
namespace {

using nlohmann::json;

// Update requests are recorded under this route, so a test counts its requests and reads their
// Host headers by it.
constexpr const char* kUpdateRoute = "/api/update/GW";
// The first address is asked first; the second is asked only after the first fails.
constexpr const char* kFirstAddress = "features.quenmark.com";
constexpr const char* kSecondAddress = "features-backup.quenmark.com";

// One component entry: the id selects the ComponentType, and the platform selects which machine it
// is for.
json Component(const std::string& id, const std::string& url, const std::string& platform) {
  return {{"id", id}, {"url", url}, {"platform", platform}};
}

// An update answer carrying `configuration` as its JSON text.
std::string Answer(const json& configuration) { return json{{"configuration", configuration.dump()}}.dump(); }

// Revision is an integer and force a boolean, as the reader expects; changing their types makes
// the answer unreadable (see the last test).
json Configuration(json components, const std::string& version = "12.1.0.7") {
  return {{"revision", 3}, {"version", version}, {"force", true}, {"components", std::move(components)}};
}

class UpdateInfoTest : public ::testing::Test {
 protected:
  // Registering the server lets the requests UpdateInfo sends be recorded in server.Requests.
  UpdateInfoTest() { server.RegisterWithHost(); }

  // These params carry no update_service_info, so UpdateInfo must ask the web; required_version
  // stays unset unless given.
  UpdateInfoInitParams Params(std::optional<std::string> required_version = std::nullopt) {
    UpdateInfoInitParams params;
    params.deploy_platform = "prod";
    params.installer_version = "11.0.20575.1481";
    params.required_version = std::move(required_version);
    return params;
  }

  // The answer is Base64-encoded into update_service_info, which is the source read without any
  // web request.
  UpdateInfoInitParams OptionParams(const std::string& answer, std::optional<std::string> required_version = std::nullopt) {
    auto params = Params(std::move(required_version));
    params.update_service_info = Base64Encode(answer);
    return params;
  }

  // at() throws out_of_range when fewer than index + 1 requests were made.
  std::string RequestHost(std::size_t index) const { return server.Requests(kUpdateRoute).at(index).Header("Host"); }

  Logging::testing::LogCapture log;
  winhost::testing::ScopedHostRoot root;
  MakerServices::Server server{MakerServices::MakerOptions()};
};

// Without any usable source but with a required version, components are built from the build host
// with the version in the path. The installer is the 32-bit ("win32", "x86") one, and the
// application is x64.
void ExpectFallbackComponents(const UpdateInfo& info, const std::string& version) {
  EXPECT_EQ(info.GetVersion(), version);
  const auto application = info.FindComponentInfo(ComponentType::Application);
  ASSERT_TRUE(application);
  EXPECT_EQ(application->url, "https://builds.gearwise.quenmark.com/" + version + "/x64/application.zip");
  const auto installer = info.FindComponentInfo(ComponentType::Installer);
  ASSERT_TRUE(installer);
  EXPECT_EQ(installer->url, "https://builds.gearwise.quenmark.com/" + version + "/win32/installer.exe");
  EXPECT_EQ(installer->platform, "x86");
}

// "{}" in a URL is replaced by the version, while a URL without it is kept as it is.
TEST_F(UpdateInfoTest, TheOptionIsUsedWithoutAnyRequestAndItsVersionFillsTheAddresses) {
  const auto answer = Answer(Configuration({Component("installer", "https://x/{}/setup.exe", "x86"),
                                            Component("application", "https://x/fixed.zip", "x64")}));
  const UpdateInfo info(OptionParams(answer));
  EXPECT_EQ(info.GetVersion(), "12.1.0.7");
  EXPECT_EQ(info.FindComponentInfo(ComponentType::Installer)->url, "https://x/12.1.0.7/setup.exe");
  EXPECT_EQ(info.FindComponentInfo(ComponentType::Application)->url, "https://x/fixed.zip");

  // The required version wins over the answer's own.
  const UpdateInfo required(OptionParams(answer, "11.0.20575.1481"));
  EXPECT_EQ(required.GetVersion(), "11.0.20575.1481");
  // The required version also fills the "{}" placeholder, so the address follows it.
  EXPECT_EQ(required.FindComponentInfo(ComponentType::Installer)->url, "https://x/11.0.20575.1481/setup.exe");
  // Neither UpdateInfo sent a request, since the option answered both.
  EXPECT_TRUE(server.Requests(kUpdateRoute).empty());
}

TEST_F(UpdateInfoTest, AnUnusableOptionFallsBackToTheBuildHostOnlyWithARequiredVersion) {
  // Text that is not Base64 makes the option unusable; without a required version construction
  // throws.
  auto malformed = OptionParams("");
  malformed.update_service_info = std::string("%%not base64%%");
  EXPECT_THROW(UpdateInfo{malformed}, std::exception);

  auto with_version = malformed;
  with_version.required_version = "11.0.20575.1481";
  // With a required version, the same failure is logged and the build-host fallback is used, still
  // without a web request.
  const UpdateInfo info(with_version);
  ExpectFallbackComponents(info, "11.0.20575.1481");
  EXPECT_TRUE(log.Contains("failed to init update info. error="));
  EXPECT_TRUE(server.Requests(kUpdateRoute).empty());
}

TEST_F(UpdateInfoTest, AFailingFirstAddressIsFollowedByTheSecond) {
  // Only the first address fails with 500; the second answers with the server's normal reply.
  server.SetFault(kUpdateRoute, {.status = 500, .host = kFirstAddress});
  const UpdateInfo info(Params());

  ASSERT_EQ(server.Requests(kUpdateRoute).size(), 2u);
  EXPECT_EQ(RequestHost(0), kFirstAddress);
  EXPECT_EQ(RequestHost(1), kSecondAddress);
  // The error is logged once, for the first address only.
  EXPECT_EQ(log.Count("error: failed to get update info from web. status code=500."), 1);
  // These values come from the second address's answer.
  EXPECT_EQ(info.GetVersion(), "11.0.20575.1481");
  EXPECT_EQ(info.FindComponentInfo(ComponentType::Application)->url,
            "https://builds.gearwise.quenmark.com/11.0.20575.1481/x64/application.zip");
}

// Two requests are sent, one with no installed product and one with installed_version and
// days_since_install.
TEST_F(UpdateInfoTest, TheRequestCarriesTheInstalledProductOnlyWhenThereIsOne) {
  UpdateInfo{Params()};
  auto installed = Params();
  installed.installed_version = "10.2.0.1";
  installed.days_since_install = 12;
  UpdateInfo{installed};

  const auto requests = server.Requests(kUpdateRoute);
  ASSERT_EQ(requests.size(), 2u);
  // Every request is JSON, with a User-Agent built from the installer version.
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Quenmark-Gearwise-11.0.20575.1481");
  const auto fresh = json::parse(requests[0].body);
  EXPECT_EQ(fresh["platform"], "prod");
  EXPECT_EQ(fresh["geo"], "DE");
  EXPECT_EQ(fresh["osLanguage"], "EN");
  EXPECT_EQ(fresh["installerVersion"], "11.0.20575.1481");
  EXPECT_FALSE(fresh["machineId"].get<std::string>().empty());
  // installedVersion and age are left out entirely rather than sent empty or zero.
  EXPECT_FALSE(fresh.contains("installedVersion"));
  EXPECT_FALSE(fresh.contains("age"));
  const auto update = json::parse(requests[1].body);
  EXPECT_EQ(update["installedVersion"], "10.2.0.1");
  EXPECT_EQ(update["age"], 12);
  // age must be an unsigned JSON number, not text.
  EXPECT_TRUE(update["age"].is_number_unsigned());
}

// Both addresses are unreachable, and each failure logs status code=0, so there are two lines
// before the overall failure line.
TEST_F(UpdateInfoTest, NoAnswerFromEitherAddressUsesTheBuildHostOrFails) {
  server.MakeUnreachable(kFirstAddress);
  server.MakeUnreachable(kSecondAddress);
  const UpdateInfo info(Params("11.0.20575.1481"));
  EXPECT_EQ(log.Count("error: failed to get update info from web. status code=0."), 2);
  EXPECT_TRUE(log.Contains("failed to get update info. error="));
  ExpectFallbackComponents(info, "11.0.20575.1481");

  try {
    // Without a required version the constructor throws a runtime_error. Its message starts with
    // the transfer error fields of the last failure.
    UpdateInfo{Params()};
    FAIL() << "no source and no required version";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("failed to get update info from web. status code=0. text=. "
                                                "error=COULDNT_CONNECT. message="));
  }
}

// A 200 answer that cannot be parsed throws at once: only one request is made, and the second
// address is never asked.
TEST_F(UpdateInfoTest, AnUnreadable200AnswerEndsTheRequestWithoutAskingTheSecondAddress) {
  server.SetAnswer(kUpdateRoute, {.body = "garbage", .host = kFirstAddress});
  EXPECT_THROW(UpdateInfo{Params()}, std::exception);
  ASSERT_EQ(server.Requests(kUpdateRoute).size(), 1u);

  // With a required version, the same unreadable answer falls back to the build host.
  const UpdateInfo info(Params("11.0.20575.1481"));
  ExpectFallbackComponents(info, "11.0.20575.1481");
}

// The line of the log that contains `text`, or "" when none does.
std::string LineWith(const Logging::testing::LogCapture& log, const std::string& text) {
  for (const auto& line : log.Lines())
    if (line.find(text) != std::string::npos) return line;
  return {};
}

// The failure text already holds the answer cut, its real size and the transfer error's fields:
// the lines that log it again keep all of it. An answer the JSON library quotes uncut stays bounded.
TEST_F(UpdateInfoTest, ErrorLinesKeepTheCutAnswersSizeAndTheFieldsAfterIt) {
  // Both addresses answer 503 with a 20,000-byte body, so both fail and the fallback is used.
  for (const char* host : {kFirstAddress, kSecondAddress}) {
    server.SetAnswer(kUpdateRoute, {.status = 503, .body = std::string(20'000, 'x'), .host = host});
  }
  const UpdateInfo info(Params("11.0.20575.1481"));
  for (const char* line : {"error: failed to get update info. error=failed to get update info from web. status code=503.",
                           "error: failed to init update info. error=failed to get update info from web. status code=503."}) {
    SCOPED_TRACE(line);
    // Each line keeps the cut body, its full size, and the fields after it: error=OK (the transfer
    // itself worked) and an empty message.
    EXPECT_THAT(LineWith(log, line), ::testing::EndsWith("x... [cut, 20000 bytes in all]. error=OK. message="));
  }

  log.Clear();
  // The JSON string never closes, so the parser fails on a 100,000-character body.
  server.SetAnswer(kUpdateRoute, {.body = R"({"configuration": ")" + std::string(100'000, 'y'), .host = kFirstAddress});
  const UpdateInfo unreadable(Params("11.0.20575.1481"));
  for (const char* line : {"failed to get update info. error=", "failed to init update info. error="}) {
    SCOPED_TRACE(line);
    EXPECT_THAT(LineWith(log, line), ::testing::HasSubstr("bytes in all]"));
    // The log line stays under 10,000 characters even though the parser's error text could quote
    // the long input.
    EXPECT_LT(LineWith(log, line).size(), 10'000u);
  }
}

// How configurations are read and components chosen, through the option (no web request).
TEST_F(UpdateInfoTest, ConfigurationReadingAndComponentChoice) {
  const auto x64 = Component("application", "https://a/first.zip", "x64");
  // The application has two x64 entries and the first listed is taken. The installer is chosen by
  // platform "x86", even though an x64 installer comes first.
  const json components = {Component("installer", "https://i/64.exe", "x64"), x64,
                           Component("application", "https://a/second.zip", "x64"),
                           Component("installer", "https://i/32.exe", "x86")};
  const UpdateInfo info(OptionParams(Answer(Configuration(components))));
  EXPECT_EQ(info.FindComponentInfo(ComponentType::Application)->url, "https://a/first.zip");
  EXPECT_EQ(info.FindComponentInfo(ComponentType::Installer)->url, "https://i/32.exe");

  // Platforms are compared case-sensitively: "X64" matches nothing, so the lookup returns empty
  // and logs the component type.
  const UpdateInfo upper_case(OptionParams(Answer(Configuration({Component("application", "u", "X64")}))));
  EXPECT_FALSE(upper_case.FindComponentInfo(ComponentType::Application));
  EXPECT_TRUE(log.Contains("component not found. component_type=Application"));

  // force may be missing without making the answer unreadable.
  auto without_force = Configuration({x64});
  without_force.erase("force");
  EXPECT_NO_THROW(UpdateInfo{OptionParams(Answer(without_force))});

  auto text_revision = Configuration({x64});
  text_revision["revision"] = "3";
  auto no_components = Configuration({x64});
  no_components.erase("components");
  auto component_without_url = Configuration({{{"id", "application"}, {"platform", "x64"}}});
  // Each answer is refused in turn: a text revision, missing components, a component without a
  // URL, a configuration given as an object instead of JSON text, an answer without configuration,
  // and a top-level array.
  for (const auto& unreadable :
       {Answer(text_revision), Answer(no_components), Answer(component_without_url),
        json{{"configuration", Configuration({x64})}}.dump(), std::string(R"({"other":1})"), std::string("[]")}) {
    SCOPED_TRACE(unreadable);
    EXPECT_THROW(UpdateInfo{OptionParams(unreadable)}, std::exception);
  }
}

}  // namespace
}  // namespace InstallerKernel
