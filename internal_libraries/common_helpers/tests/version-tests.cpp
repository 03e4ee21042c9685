/*
 * Tests version parsing with any separator and its stop-at-the-first-bad-part rule, the text form,
 * the 64-bit layout, and which folder names count as versions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "common_helpers/version.h"

namespace {

struct ParseCase {
  const char* text;
  std::uint16_t major, minor, build, revision;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseVersion : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseVersion, Parts) {
  const ParseCase& c = GetParam();
  const Version v = ParseVersionParts(c.text);
  EXPECT_EQ(v.major, c.major);
  EXPECT_EQ(v.minor, c.minor);
  EXPECT_EQ(v.build, c.build);
  EXPECT_EQ(v.revision, c.revision);
}

// A comma separates as a dot does; "70000" fails the first part so all stay zero, and in "1..2.3"
// the second dot is read as a part and fails.
INSTANTIATE_TEST_SUITE_P(Texts, ParseVersion,
                         ::testing::Values(ParseCase{"11,0,20575,1481", 11, 0, 20575, 1481},
                                           ParseCase{"1.2", 1, 2, 0, 0},
                                           ParseCase{"1.x.3.4", 1, 0, 0, 0},  // stops at the first bad part
                                           ParseCase{"", 0, 0, 0, 0},
                                           ParseCase{"65535.1-2_3", 65535, 1, 2, 3},
                                           ParseCase{"70000.1.2.3", 0, 0, 0, 0},
                                           ParseCase{"1..2.3", 1, 0, 0, 0}));

TEST(Version, LayoutAndText) {
  const Version v = ParseVersionParts("11,0,20575,1481");
  EXPECT_EQ(v.ToString(), "11.0.20575.1481");
  EXPECT_EQ(FormatVersionParts(v), L"11.0.20575.1481");
  std::uint64_t number = 0;
  std::memcpy(&number, &v, sizeof number);
  // The test expects major in the top 16 bits and revision in the low 16, and ToNumber to give
  // that same value.
  EXPECT_EQ(number, (11ULL << 48) | (0ULL << 32) | (20575ULL << 16) | 1481ULL);
  EXPECT_EQ(v.ToNumber(), number);
  EXPECT_EQ(Version{}.ToString(), "0.0.0.0");
}

}  // namespace

TEST(Version, FolderNames) {
  for (const char* good : {"11.0.1.2", "1", "65535.0", "0.0.0.0"}) EXPECT_TRUE(IsVersionFolderName(good)) << good;
  // Each bad name breaks one rule: "1,2" uses a comma, "65536" overflows, "1.2.3.4.5" has five
  // parts, "1.2." ends on a dot.
  for (const char* bad : {"", "..", "../x", "1..2", "/x", "1.2.3.4.5", "1.2.", ".1", "65536", "1,2", "1.2\\x", "1 .2",
                          "-1", "1.2.3.4/"})
    EXPECT_FALSE(IsVersionFolderName(bad)) << bad;
}
