/*
 * Converts text between UTF-8 and UTF-16 and puts U+FFFD in place of anything that does not form a
 * valid character. Utf8ToUtf16 reads one lead byte and its continuation bytes at a time and passes
 * each code point to AppendUtf16. Utf16ToUtf8 joins surrogate pairs and passes each code point to
 * AppendUtf8. Bad input never stops either conversion.
 */
#include <string>
#include <string_view>

#include "page-engine-values/values.h"

namespace page_engine {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
  // Code points from 0x10000 up become a surrogate pair. For U+1F600, 0xF600 remains, which gives
  // 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

// Picks one to four bytes by range. For example, U+00E9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  // The smallest code point each sequence length may encode. A smaller result is an overlong form
  // and is rejected.
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Counts the continuation bytes from the lead pattern: 110xxxxx gives 1, 1110xxxx gives 2 and
    // 11110xxx gives 3. A stray continuation byte or a byte from 0xF8 up gives -1.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    // The extra==0 term keeps ASCII from ever failing here. Any longer sequence that would run
    // past the end is rejected: size 2, i=0 and extra 2 gives 2 >= 2.
    if (extra < 0 || i + extra >= text.size() + (extra == 0)) {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    // Keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three continuation bytes.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = valid && (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Rejects a bad continuation byte, an overlong form (C0 80 decodes to 0, below 0x80), anything
    // beyond U+10FFFF, and surrogate code points.
    if (!valid || c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      AppendUtf16(out, kReplacement);
      // Only the lead byte is consumed, so each following byte is read again, and each stray
      // continuation byte gets its own U+FFFD.
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += extra + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Joins a high and a low surrogate. D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace page_engine
