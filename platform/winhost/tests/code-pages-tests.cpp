/*
 * Tests UTF-8 conversion both ways using the two-call pattern: first measure with a null buffer,
 * then convert. It also covers invalid bytes, which become U+FFFD unless a strict flag is given,
 * and refused calls, each checked for its last error.
 */
#include <gtest/gtest.h>

#include <string>

#include "winhost/code-pages.h"
#include "winhost/errors.h"

namespace winhost {
namespace {

TEST(CodePages, MeasureThenConvertBothWays) {
  const std::string utf8 = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, e-acute, an emoji
  int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // Three wide characters, because the emoji counts as one: here wchar_t holds a whole code point,
  // not a surrogate pair.
  ASSERT_EQ(needed, 3);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), needed), 3);
  EXPECT_EQ(wide, L"a\u00E9\U0001F600");

  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), 3, nullptr, 0, nullptr, nullptr);
  // 1 + 2 + 4 bytes for a, the accented e and the emoji.
  ASSERT_EQ(bytes, 7);
  std::string back(7, '\0');
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.data(), 3, back.data(), 7, nullptr, nullptr), 7);
  EXPECT_EQ(back, utf8);

  // -1 counts the terminating null.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
}

TEST(CodePages, InvalidInputIsReplacedUnlessStrict) {
  const std::string bad = "x\xFFy";
  wchar_t out[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bad.data(), 3, out, 8), 3);
  EXPECT_EQ(out[1], static_cast<wchar_t>(0xFFFD));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad.data(), 3, out, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

  const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800)};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone_surrogate, 2, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePages, RefusedCalls) {
  char small[1];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab", 2, small, 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Code page 1252 is refused with ERROR_INVALID_PARAMETER, while CP_UTF8 converts.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Empty input produces no characters, so the call returns zero.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", 0, nullptr, 0), 0);
}

}  // namespace
}  // namespace winhost
