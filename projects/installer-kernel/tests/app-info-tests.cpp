/*
 * Tests AppInfo's JSON conversion and its log text. A record writes nine keys and reads back
 * equal. Reading a partial object changes only the keys present and ignores unknown ones. Wrong
 * kinds and dates outside the accepted range throw type_error. install_dir must be valid Unicode
 * when written and when read. Formatting gives indented JSON, "nullopt" for an empty optional, and
 * empty text when the record cannot be converted.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "installer-kernel/app-info.h"

namespace InstallerKernel {
namespace {
using nlohmann::json;

AppInfo Sample() {
  AppInfo info;
  info.revision = 3;
  info.install_id = "id-1";
  info.deploy_platform = "prod";
  info.version = "11.0.20575.1481";
  // The non-ASCII characters check that the wide path survives the UTF-8 round trip.
  info.install_dir = L"/Program Files/Quenmark/Gearwise \u00e9\u0416";
  info.create_desktop_shortcut = true;
  info.launch_app = false;
  info.install_date = 1709647629;
  // A negative update_date is written as is.
  info.update_date = -5;
  return info;
}

TEST(AppInfoJson, NineKeysAndBackAgain) {
  const json written = Sample();
  EXPECT_EQ(written, json::parse(R"({"revision": 3, "install_id": "id-1", "deploy_platform": "prod",
      "version": "11.0.20575.1481", "install_dir": "/Program Files/Quenmark/Gearwise \u00e9\u0416",
      "create_desktop_shortcut": true, "launch_app": false, "install_date": 1709647629, "update_date": -5})"));
  // revision is written as an unsigned number.
  EXPECT_TRUE(written["revision"].is_number_unsigned());
  EXPECT_EQ(written.get<AppInfo>(), Sample());
}

struct ReadCase {
  const char* text;
  bool readable;
  std::function<void(AppInfo&)> expect_change;  // applied to Sample() to give the expected record
};

TEST(AppInfoJson, ReadingKeepsAbsentFieldsAndRefusesWrongKinds) {
  // Floats truncate toward zero (2.9 gives 2, 4.7 gives 4), and a boolean revision reads as 1,
  // while a boolean install_date is refused. A field absent from the text keeps the value Sample()
  // gave it.
  const std::vector<ReadCase> cases = {
      {R"({})", true, [](AppInfo&) {}},
      {R"({"update_date": 7, "other": "x"})", true, [](AppInfo& i) { i.update_date = 7; }},
      {R"({"install_date": 2.9, "revision": 4.7})", true,
       [](AppInfo& i) {
         i.install_date = 2;
         i.revision = 4;
       }},
      {R"({"revision": true})", true, [](AppInfo& i) { i.revision = 1; }},
      {R"({"install_dir": "/x", "launch_app": true})", true,
       [](AppInfo& i) {
         i.install_dir = L"/x";
         i.launch_app = true;
       }},
      {R"({"install_date": true})", false, nullptr},
      // Dates beyond what clocks hold are as unreadable as a boolean.
      {R"({"install_date": 253402300799, "update_date": -11644473600})", true,
       [](AppInfo& i) {
         i.install_date = kLatestDate;
         i.update_date = kEarliestDate;
       }},
      {R"({"install_date": 253402300800})", false, nullptr},
      {R"({"install_date": -11644473601})", false, nullptr},
      {R"({"install_date": 9223372036854775807})", false, nullptr},
      {R"({"install_date": 18446744073709551615})", false, nullptr},
      {R"({"update_date": 1e300})", false, nullptr},
      {R"({"update_date": -1e300})", false, nullptr},
      {R"({"update_date": "5"})", false, nullptr},
      {R"({"launch_app": 1})", false, nullptr},
      {R"({"version": 11})", false, nullptr},
      {R"({"revision": "3"})", false, nullptr},
      {R"({"install_dir": null})", false, nullptr},
      {R"([1, 2])", false, nullptr},
      {R"("text")", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AppInfo info = Sample();
    if (!c.readable) {
      // A refused object must throw the library's type_error, not some other exception.
      EXPECT_THROW(from_json(json::parse(c.text), info), json::type_error);
      continue;
    }
    from_json(json::parse(c.text), info);
    AppInfo expected = Sample();
    c.expect_change(expected);
    EXPECT_EQ(info, expected);
  }
}

TEST(AppInfoJson, FolderMustBeValidUnicodeBothWays) {
  AppInfo info = Sample();
  // 0xD800 is an unpaired high surrogate, so the path cannot become UTF-8.
  info.install_dir = std::wstring(L"/x") + wchar_t(0xD800);
  EXPECT_ANY_THROW({ const json out = info; });
  // A record that cannot be converted formats as empty text instead of throwing.
  EXPECT_EQ(fmt::format("{}", info), "");

  json bad = json(Sample());
  // Byte 0xFF never occurs in valid UTF-8, so reading this path must fail.
  bad["install_dir"] = std::string("/x\xff");
  EXPECT_ANY_THROW(bad.get<AppInfo>());
}

TEST(AppInfoText, LogTextIsIndentedJsonOrNullopt) {
  EXPECT_EQ(fmt::format("{}", Sample()), json(Sample()).dump(2));
  // Nested keys are indented by two spaces.
  EXPECT_NE(fmt::format("{}", Sample()).find("\n  \"install_id\": \"id-1\""), std::string::npos);
  EXPECT_EQ(fmt::format("{}", std::optional<AppInfo>()), "nullopt");
  EXPECT_EQ(fmt::format("{}", std::optional<AppInfo>(Sample())), json(Sample()).dump(2));
}

}  // namespace
}  // namespace InstallerKernel
