/*
 * Converts wide text to the profile's ANSI code page at one byte per character. Code page 1252 is
 * used when the profile reports it, and plain ASCII otherwise. The first character with no byte
 * throws a system_error carrying ERROR_NO_UNICODE_TRANSLATION, so a caller never gets a partial
 * result.
 */
#include "winhost/ansi-text.h"

#include <array>
#include <system_error>

#include "winhost/errors.h"
#include "winhost/profile.h"

namespace winhost {
namespace {


// Code page 1252 bytes 0x80 to 0x9F; 0 where the byte is undefined.
constexpr std::array<wchar_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool ToWindows1252(wchar_t c, char& out) {
  // Below 0x80 and from 0xA0 to 0xFF the byte equals the character, so only 0x80 to 0x9F need the
  // table.
  if ((c >= 0 && c < 0x80) || (c >= 0xA0 && c <= 0xFF)) {
    out = static_cast<char>(static_cast<unsigned char>(c));
    return true;
  }
  // Linear search where entry i stands for byte 0x80 + i. Zero entries mark undefined bytes and
  // never match.
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
    if (kWindows1252High[i] != 0 && kWindows1252High[i] == c) {
      out = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

bool ToAscii(wchar_t c, char& out) {
  if (c < 0 || c >= 0x80) return false;
  out = static_cast<char>(c);
  return true;
}

}  // namespace

std::string ToAnsiCodePage(const std::wstring& text) {
  const bool windows_1252 = GetProfileAnsiCodePage() == 1252;
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    char byte = 0;
    const bool mapped = windows_1252 ? ToWindows1252(c, byte) : ToAscii(c, byte);
    if (!mapped) {
      throw std::system_error(MakeErrorCode(ERROR_NO_UNICODE_TRANSLATION), "failed to convert to the ANSI code page");
    }
    out.push_back(byte);
  }
  return out;
}

}  // namespace winhost
