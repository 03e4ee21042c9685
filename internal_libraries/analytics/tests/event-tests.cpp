/*
 * Unit tests of the event helpers: the digest form, the time stamp format, the file form with its
 * round trip and its type errors, and SaveToFile's naming and folder rules, run inside a scoped
 * host root.
 */
#include "analytics/event.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace Analytics {
namespace {

using winhost::testing::ReadTextFile;

TEST(AnalyticsEvent, Md5HexIsUpperCase) {
  // Checks known digests of two fixed texts, expecting 32 upper-case hex digits.
  EXPECT_EQ(GetMd5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(GetMd5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(AnalyticsEvent, TimestampIsIsoWithMicrosecondsOnlyWhenNotZero) {
  using namespace std::chrono;
  const sys_time<seconds> whole = sys_days(year(2025) / 3 / 1) + hours(14) + minutes(5) + seconds(9);
  EXPECT_EQ(GetTimestamp(whole), "2025-03-01T14:05:09");
  EXPECT_EQ(GetTimestamp(whole + microseconds(42137)), "2025-03-01T14:05:09.042137");
  // 999 ns truncates to zero microseconds, so no fraction is printed.
  EXPECT_EQ(GetTimestamp(whole + nanoseconds(999)), "2025-03-01T14:05:09");  // below a microsecond
  EXPECT_TRUE(std::regex_match(GetTimestamp(), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?)")));
}

TEST(AnalyticsEvent, FileFormRoundTripsAndReadsMissingMembersAsEmpty) {
  Event event{"https://analytics.example/api/v1/event", {{"b", "ü"}, {"a", 1}}, "ABC", 1700000000};
  nlohmann::json form = event;
  // The file form sorts its members, data is a string holding the dumped object with keys sorted
  // and "ü" as raw UTF-8, and the address is Base64.
  EXPECT_EQ(form.dump(), R"({"data":"{\"a\":1,\"b\":\"ü\"}","hash":"ABC","target_url":)"
                         R"("aHR0cHM6Ly9hbmFseXRpY3MuZXhhbXBsZS9hcGkvdjEvZXZlbnQ=","timestamp":1700000000})");
  auto back = form.get<Event>();
  EXPECT_EQ(back.target_url, event.target_url);
  EXPECT_EQ(back.data, event.data);
  EXPECT_EQ(back.hash, "ABC");
  EXPECT_EQ(back.timestamp, 1700000000);

  // Missing members read as empty text, null data and time stamp 0.
  auto empty = nlohmann::json::object().get<Event>();
  EXPECT_TRUE(empty.target_url.empty());
  EXPECT_TRUE(empty.data.is_null());
  EXPECT_EQ(empty.timestamp, 0);
  // value() on an array, or on a member of the wrong type, throws type_error instead of falling
  // back to the default.
  EXPECT_THROW(nlohmann::json::array().get<Event>(), nlohmann::json::type_error);
  EXPECT_THROW((nlohmann::json{{"data", 5}}.get<Event>()), nlohmann::json::type_error);
  EXPECT_THROW((nlohmann::json{{"timestamp", "soon"}}.get<Event>()), nlohmann::json::type_error);

  Event bad{"u", {{"text", "\xff"}}, "", 0};
  // The invalid UTF-8 byte makes to_json's dump throw, so the log text is empty.
  EXPECT_EQ(ToLogText(bad), "");
}

TEST(AnalyticsEvent, SaveToFileWritesANewTimeNamedFile) {
  winhost::testing::ScopedHostRoot root;
  auto folder = root.path() / "a" / "b";
  // A folder whose parent is missing is not made: the parent's maker gives it its rights.
  EXPECT_FALSE(SaveToFile(folder, nlohmann::json::array({{{"k", 1}}})));
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path()));
  std::filesystem::create_directory(folder.parent_path());
  ASSERT_TRUE(SaveToFile(folder, nlohmann::json::array({{{"k", 1}}})));
  ASSERT_TRUE(SaveToFile(folder, nlohmann::json::array()));
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 2u);
  // Both names follow the time stamp with '_' in place of ':' and '.', then the UUID; the UUID
  // keeps two saves in the same microsecond apart.
  std::regex name(R"(\d{4}-\d{2}-\d{2}T\d{2}_\d{2}_\d{2}(_\d{6})?_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})");
  for (const auto& file : files) EXPECT_TRUE(std::regex_match(file.filename().string(), name)) << file;
  // Largest first, so files[0] is the one-element array written with an indent of 2.
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return ReadTextFile(a).size() > ReadTextFile(b).size(); });
  EXPECT_EQ(ReadTextFile(files[0]), "[\n  {\n    \"k\": 1\n  }\n]");

  std::ofstream(root.path() / "plain") << "x";
  // "plain" exists as a file, so no folder is made and opening a file inside it fails.
  EXPECT_FALSE(SaveToFile(root.path() / "plain", nlohmann::json::object()));
}

}  // namespace
}  // namespace Analytics
