/*
 * Tests Base64Encode and Base64Decode: padding, the "+" and "/" digits, no line breaks in long
 * output, and decoding that skips characters outside the alphabet, accepts missing padding and
 * drops left-over bits.
 */
#include <gtest/gtest.h>

#include "crypt-helper/base64.h"

namespace {

TEST(Base64, EncodeShapes) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("abc"), "YWJj");
  EXPECT_EQ(Base64Encode("abcd"), "YWJjZA==");
  EXPECT_EQ(Base64Encode(std::string("\xFB\xFF\x00", 3)), "+/8A");
  const std::string long_text = Base64Encode(std::string(300, 'x'));
  // 300 bytes are 100 three-byte groups of 4 characters each: 400 characters.
  EXPECT_EQ(long_text.size(), 400u);
  EXPECT_EQ(long_text.find('\n'), std::string::npos);
}

TEST(Base64, DecodeSkipsForeignCharacters) {
  const char raw[] = "{\"partner\":\"p\xC3\xBC\"}\x00\x01";
  const std::string bytes(raw, sizeof raw - 1);
  const std::string text = Base64Encode(bytes);
  EXPECT_EQ(Base64Decode(text), bytes);
  std::string spaced;
  // Adds a space, CR and LF after every character whose index is a multiple of 3.
  for (std::size_t i = 0; i < text.size(); ++i) spaced += text.substr(i, 1) + (i % 3 ? "" : " \r\n");
  EXPECT_EQ(Base64Decode(spaced), bytes);
  EXPECT_EQ(Base64Decode("YWJjZA"), "abcd");  // padding is optional
  // Five characters carry 30 bits: three whole bytes, with the six bits left over dropped.
  EXPECT_EQ(Base64Decode("YWJjZ"), "abc");    // left-over bits are dropped
  EXPECT_EQ(Base64Decode(""), "");
}

}  // namespace
