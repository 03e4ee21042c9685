/*
 * Tests the UTF-8/UTF-16 and path conversions on non-ASCII text, empty input, embedded nulls and
 * invalid sequences, and CutText's length limit and its care never to split a multi-byte
 * character.
 */
#include <gtest/gtest.h>

#include "common_helpers/text.h"

namespace {

TEST(TextConversions, RoundTripNonAscii) {
  // The literal is split so that "\x9F" does not take the following "e" as another hex digit.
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
  // The C-string form stops at the first null, so only "ab" is converted.
  EXPECT_EQ(CStringToWString(std::string("ab\0cd", 5).c_str()), L"ab");
}

TEST(TextConversions, InvalidSequencesAreReplaced) {
  // U+FFFD replaces a byte that cannot start UTF-8, and a lone low surrogate.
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

TEST(CutText, ShortTextStaysAndLongTextEndsWithTheMarker) {
  EXPECT_EQ(CutText("short answer"), "short answer");
  EXPECT_EQ(CutText(std::string(kLoggedTextBytes, 'x')), std::string(kLoggedTextBytes, 'x'));

  const std::string big(15 * 1024 * 1024, 'x');
  const std::string cut = CutText(big);
  // 15 * 1024 * 1024 is 15728640: the marker reports the whole input's size, not what was kept.
  EXPECT_EQ(cut, std::string(kLoggedTextBytes, 'x') + "... [cut, 15728640 bytes in all]");
}

TEST(CutText, NeverSplitsACharacter) {
  // The euro sign (three bytes) ends before, across or at the 9-byte limit.
  const std::string euro = "\xE2\x82\xAC";
  for (std::size_t letters : {8u, 7u, 6u}) {
    SCOPED_TRACE(letters);
    const std::string text = std::string(letters, 'a') + euro + "tail";
    const std::string cut = CutText(text, 9);
    const std::string kept = cut.substr(0, cut.find("..."));
    // With 6 letters the euro ends at byte 9 and is kept; with 7 or 8 it would end at 10 or 11, so
    // only the letters stay.
    EXPECT_EQ(kept, letters + euro.size() <= 9 ? text.substr(0, 9) : std::string(letters, 'a')) << cut;
  }
}

}  // namespace
