/*
 * Tests VarnPartnerParamsProvider, which builds partner parameters from a JSON record of the older
 * product's registry values plus an installation id. ParseParams splits the record's URLParams2
 * query text into rows, which are laid over the eleven migration rows. HostBrowser is upper-cased,
 * and mkey2 becomes the installation id unless the text gives one. The constructor writes the
 * result to the store file, and later changes and saves are refused.
 */
#include "modules_common/varn-partner-params-provider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common_helpers/text.h"
#include "logging/testing/log-capture.h"
#include "partner-params-test-support.h"
#include "winhost/registry.h"
#include "winhost/testing/scoped-host-root.h"
#include "winreg/reg-key.h"

namespace ModulesCommon {
namespace {

using namespace ModulesCommon::testing;
using nlohmann::json;

const std::string kInstallationId = "2c6e9a41-7d3b-4f08-b5e2-8a1f0d4c9e67";

// The eleven migration rows with the given rows laid over them.
PartnerParams MigrationWith(const PartnerParams& rows) {
  // Every migration row holds MIG_EMP except software.
  PartnerParams params = {
      {"cmp", "MIG_EMP"},   {"gclid", "MIG_EMP"}, {"key1", "MIG_EMP"},  {"key2", "MIG_EMP"},
      {"mkey1", "MIG_EMP"}, {"mkey4", "MIG_EMP"}, {"mkey5", "MIG_EMP"}, {"software", "gearwise"},
      {"src", "MIG_EMP"},   {"uid", "MIG_EMP"},   {"visitorid", "MIG_EMP"},
  };
  // A given row replaces the migration row with the same key, and a new key is added.
  for (const auto& [key, value] : rows) params[key] = value;
  return params;
}

// Builds a record shaped like ReadVarnRecord's, taking any JSON value for URLParams2 so that the
// non-string cases can be built too.
json RecordWith(const json& url_params) {
  return {{"machine_id", "m"}, {"product", {{"URLParams2", url_params}, {"Version", "3.1"}}}, {"uninstall", nullptr}};
}

TEST(VarnParseParamsTest, QueryStringPieces) {
  struct Case {
    const char* text;
    PartnerParams expected;
  };
  // A piece with no '=' or more than one is dropped. A single '=' splits key from value, and
  // either side may be empty. A later duplicate key wins, and empty pieces give nothing. No
  // percent or plus decoding is done.
  const Case cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1=2&b=2", {{"b", "2"}}},
      {"a&b=2", {{"b", "2"}}},
      {"a=", {{"a", ""}}},
      {"=v", {{"", "v"}}},
      {"a=1&a=2", {{"a", "2"}}},
      {"&&", {}},
      {"", {}},
      {"k=a%20b+c d", {{"k", "a%20b+c d"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(VarnPartnerParamsProvider::ParseParams(c.text), c.expected) << c.text;
}

class VarnPartnerParamsProviderTest : public ::testing::Test {
 protected:
  ScopedDataHost root_;
};

TEST_F(VarnPartnerParamsProviderTest, RegistryRecordGivesCompletedParamsAndStoresThem) {
  struct Case {
    const char* name;
    json record;
    PartnerParams expected;  // laid over the migration rows
  };
  // In the first case, "hostbrowser=chrome" becomes HostBrowser=CHROME and wins over the later
  // "HostBrowser=old". "cmp=" empties cmp over its migration value.
  const Case cases[] = {
      {"browser upper-cased, empty value kept", RecordWith("hostbrowser=chrome&cmp=&HostBrowser=old&src=S1"),
       MigrationWith({{"HostBrowser", "CHROME"}, {"cmp", ""}, {"src", "S1"}, {"mkey2", kInstallationId}})},
      {"own mkey2 kept", RecordWith("mkey2=kept&x=1"), MigrationWith({{"mkey2", "kept"}, {"x", "1"}})},
      {"no product", json{{"machine_id", "m"}}, MigrationWith({{"mkey2", kInstallationId}})},
      {"product null (key without values)", json{{"product", nullptr}}, MigrationWith({{"mkey2", kInstallationId}})},
      {"URLParams2 not a string", RecordWith(5), MigrationWith({{"mkey2", kInstallationId}})},
      {"record not an object", json::array({1}), MigrationWith({{"mkey2", kInstallationId}})},
  };
  // Each case builds its own provider in the same data host, so its store file replaces the one
  // the previous case wrote.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Logging::testing::LogCapture log;
    VarnPartnerParamsProvider provider(c.record, kInstallationId);
    EXPECT_EQ(provider.GetParams(), c.expected);
    // The store file must equal the JSON dump of the completed params exactly.
    EXPECT_EQ(ReadFile(StorePath()), json(c.expected).dump());
    // None of these records, malformed ones included, is logged as an error. The malformed ones
    // give just the migration rows and mkey2.
    EXPECT_EQ(log.Text().find("error: "), std::string::npos) << log.Text();
  }
}

// The older product's record as the install steps copy it: "product" holds the text values of
// its per-user key (native view), null when the key has none, absent when it cannot be opened.
json ReadVarnRecord() {
  json record = {{"machine_id", "m"}};
  winreg::RegKey key;
  // When the key cannot be opened, product is left out of the record.
  if (key.TryOpen(winhost::HKEY_CURRENT_USER, L"Software\\Quen Mark Gearwise",
                  winhost::KEY_READ | winhost::KEY_WOW64_64KEY) != 0) {
    return record;
  }
  json product;
  // Only REG_SZ values are copied, so a DWORD such as Installed never reaches the provider. A key
  // with no string values leaves product as a null JSON value.
  for (const auto& [name, type] : key.EnumValues()) {
    if (type == winhost::REG_SZ) product[WStringToString(name)] = WStringToString(key.GetStringValue(name));
  }
  record["product"] = product;
  return record;
}

// Covers three states of the key: absent, created with no values, and holding URLParams2 alongside
// a DWORD.
TEST_F(VarnPartnerParamsProviderTest, OlderProductsRegistryValueIsCarriedOver) {
  EXPECT_EQ(VarnPartnerParamsProvider(ReadVarnRecord(), kInstallationId).GetParams(),
            MigrationWith({{"mkey2", kInstallationId}}));

  winreg::RegKey key(winhost::HKEY_CURRENT_USER, L"Software\\Quen Mark Gearwise",
                     winhost::KEY_READ | winhost::KEY_WRITE | winhost::KEY_WOW64_64KEY);
  // The key now exists with no values, so product is null and the result is still just the
  // migration rows and mkey2.
  EXPECT_EQ(VarnPartnerParamsProvider(ReadVarnRecord(), kInstallationId).GetParams(),
            MigrationWith({{"mkey2", kInstallationId}}));

  key.SetStringValue(L"URLParams2", L"cmp=PARTNER7&src=web&hostbrowser=edge&key1=a%20b");
  key.SetDwordValue(L"Installed", 1);
  // The query's rows replace the migration rows, hostbrowser becomes HostBrowser=EDGE, and key1
  // keeps its percent escape undecoded.
  EXPECT_EQ(VarnPartnerParamsProvider(ReadVarnRecord(), kInstallationId).GetParams(),
            MigrationWith({{"cmp", "PARTNER7"},
                           {"src", "web"},
                           {"HostBrowser", "EDGE"},
                           {"key1", "a%20b"},
                           {"mkey2", kInstallationId}}));
}

TEST_F(VarnPartnerParamsProviderTest, EmptyInstallationIdIsLoggedAndStoredAsIs) {
  Logging::testing::LogCapture log;
  // An empty id is reported but not replaced: mkey2 is stored empty.
  VarnPartnerParamsProvider provider(RecordWith("cmp=c"), "");
  EXPECT_TRUE(log.Has("error: installation_id is empty"));
  EXPECT_EQ(provider.GetParams(), MigrationWith({{"cmp", "c"}, {"mkey2", ""}}));
}

TEST_F(VarnPartnerParamsProviderTest, RefusesChangesAndSavesAfterwards) {
  std::shared_ptr<IPartnerParamsProvider> provider =
      std::make_shared<VarnPartnerParamsProvider>(RecordWith("cmp=c"), kInstallationId);
  const auto params = provider->GetParams();
  // Even an empty change is refused, and the params read before stay exactly as they were.
  ExpectChangesAndSavesRefused(*provider, {}, params);
}

}  // namespace
}  // namespace ModulesCommon
