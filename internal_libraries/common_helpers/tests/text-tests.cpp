#include <gtest/gtest.h>

#include "common_helpers/text.h"

namespace {

TEST(TextConversions, RoundTripNonAscii) {
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::wstring wide = L"Gr\u00FC\u00DFe \u20AC \U0001F600";
  EXPECT_EQ(Utf8ToUtf16(utf8), wide);
  EXPECT_EQ(Utf16ToUtf8(wide), utf8);
  EXPECT_EQ(StringToWString(utf8), wide);
  EXPECT_EQ(WStringToString(wide), utf8);
  EXPECT_EQ(CStringToWString(utf8.c_str()), wide);
}

TEST(TextConversions, EmptyAndEmbeddedNulls) {
  EXPECT_EQ(Utf8ToUtf16(""), L"");
  EXPECT_EQ(Utf16ToUtf8(L""), "");
  EXPECT_EQ(CStringToWString(""), L"");
  EXPECT_EQ(CStringToWString(nullptr), L"");

  const std::wstring with_null(L"ab\0cd", 5);
  EXPECT_EQ(WStringToString(with_null), std::string("ab\0cd", 5));
  EXPECT_EQ(StringToWString(std::string("ab\0cd", 5)), with_null);
  EXPECT_EQ(CStringToWString(std::string("ab\0cd", 5).c_str()), L"ab");
}

TEST(TextConversions, InvalidSequencesAreReplaced) {
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), L"a\uFFFDb");
  EXPECT_EQ(Utf16ToUtf8(std::wstring{L'a', static_cast<wchar_t>(0xDC00)}), "a\xEF\xBF\xBD");
}

TEST(TextConversions, PathsKeepNonAsciiText) {
  const std::wstring wide = L"/tmp/Gr\u00FC\u00DFe/\U0001F600.txt";
  const std::filesystem::path path = WStringToPath(wide);
  EXPECT_EQ(path.filename().string(), "\xF0\x9F\x98\x80.txt");
  EXPECT_EQ(PathToWString(path), wide);
  EXPECT_EQ(PathToWString(path.parent_path() / WStringToPath(L"\u00E9")), L"/tmp/Gr\u00FC\u00DFe/\u00E9");
}

}  // namespace
