/*
 * Tests the provider that reads partner parameters from a base64-encoded JSON option. Each case
 * checks the resulting map, the stored file and the log. Non-string JSON values are kept as their
 * JSON text, and mkey2 from the option is replaced by the install id. A decoding or parsing
 * failure leaves only the defaults.
 */
#include "modules_common/cmd-partner-params-provider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "crypt-helper/base64.h"
#include "logging/testing/log-capture.h"
#include "partner-params-test-support.h"
#include "winhost/testing/scoped-host-root.h"

namespace ModulesCommon {
namespace {

using namespace ModulesCommon::testing;

const std::string kCmdInstallId = "5f0c2a7e-9b14-4d38-a6e1-0c9d7b3f2e85";

class CmdPartnerParamsProviderTest : public ::testing::Test {
 protected:
  ScopedDataHost root_;
};

TEST_F(CmdPartnerParamsProviderTest, OptionTextGivesTextPairsCompletedAndStored) {
  struct Case {
    std::string option;
    PartnerParams expected;  // besides the defaults and "mkey2"
    std::string error;       // expected error line, or empty
  };
  const Case cases[] = {
      {Base64Encode(R"({"cmp":"c","n":5,"b":true,"z":null,"f":1.5,"o":{"x":[1,"y"]}})"),
       {{"cmp", "c"}, {"n", "5"}, {"b", "true"}, {"z", "null"}, {"f", "1.5"}, {"o", R"({"x":[1,"y"]})"}},
       ""},
      {Base64Encode(R"({"mkey2":"from option","src":""})"), {{"src", ""}}, ""},
      // Characters outside the alphabet (a wrapped option) are skipped.
      {[] {
         auto text = Base64Encode(R"({"cmp":"wrapped"})");
         // Inserting CR, LF and a space at offset 8 imitates a wrapped option, and the decoder
         // must skip them.
         return text.insert(8, "\r\n ");
       }(),
       {{"cmp", "wrapped"}},
       ""},
      {Base64Encode("null"), {}, ""},
      {"", {}, "error: no partner params"},
      {Base64Encode(R"(["a","b"])"), {}, "cannot use key() for non-object iterators"},
      {Base64Encode("7"), {}, "cannot use key() for non-object iterators"},
      {Base64Encode("not json"), {}, "error: failed to get params. error="},
      {"==", {}, "error: failed to get params. error="},  // decodes to nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    Logging::testing::LogCapture log;
    CmdPartnerParamsProvider provider(c.option, kCmdInstallId);
    auto expected = DefaultsWith(c.expected);
    // mkey2 always ends as the install id, whatever the option held.
    expected["mkey2"] = kCmdInstallId;
    EXPECT_EQ(provider.GetParams(), expected);
    // The store holds the compact JSON of the whole final map, defaults included.
    EXPECT_EQ(ReadFile(StorePath()), nlohmann::json(expected).dump());
    if (c.error.empty()) {
      EXPECT_EQ(log.Text().find("error: "), std::string::npos) << log.Text();
    } else {
      EXPECT_NE(log.Text().find(c.error), std::string::npos) << log.Text();
    }
  }
}

TEST_F(CmdPartnerParamsProviderTest, RefusesChangesAndSavesAfterwards) {
  std::shared_ptr<IPartnerParamsProvider> provider =
      std::make_shared<CmdPartnerParamsProvider>(Base64Encode(R"({"cmp":"c"})"), kCmdInstallId);
  const auto params = provider->GetParams();
  ExpectChangesAndSavesRefused(*provider, {{"cmp", "changed"}}, params);
}

}  // namespace
}  // namespace ModulesCommon
