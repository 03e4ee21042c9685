/*
 * Converts wide strings to and from UTF-8, UTF-16 and filesystem paths, treating each wchar_t as
 * one whole code point, and folds case for name comparison. The lenient conversions put U+FFFD in
 * place of a bad character or byte, while the strict ones throw std::range_error.
 */
#include "winhost/text.h"

#include <cwctype>
#include <stdexcept>

namespace winhost {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Surrogate values are not scalar values and cannot be written as UTF-8.
bool IsValidScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void AppendUtf8(std::string& out, char32_t c) {
  // The byte count follows the size of the code point: U+E9 needs two bytes, 0xC3 0xA9.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string EncodeUtf8(const std::wstring& text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    // Each wchar_t is taken as one whole code point, so a surrogate half in the text is invalid
    // here.
    auto c = static_cast<char32_t>(w);
    if (!IsValidScalar(c)) {
      if (strict) throw std::range_error("invalid character in wide text");
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::wstring DecodeUtf8(const std::string& text, bool strict) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  // Only one byte is consumed, so decoding picks up again at the very next byte.
  auto bad = [&]() {
    if (strict) throw std::range_error("invalid UTF-8 text");
    out.push_back(static_cast<wchar_t>(kReplacement));
    ++i;
  };
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: 0xE2 gives 3, while a continuation byte or 0xF8
    // and above give 0 and are bad.
    size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      bad();
      continue;
    }
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (size_t k = 1; k < length; ++k) {
      auto n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (n & 0x3F);
    }
    // Rejects overlong forms: 0xC0 0x80 decodes to 0, below the two-byte minimum of 0x80.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMinimum[length] || !IsValidScalar(c)) {
      bad();
      continue;
    }
    out.push_back(static_cast<wchar_t>(c));
    i += length;
  }
  return out;
}

}  // namespace

std::string ToUtf8(const std::wstring& text) { return EncodeUtf8(text, false); }
std::wstring FromUtf8(const std::string& text) { return DecodeUtf8(text, false); }
std::string ToUtf8Strict(const std::wstring& text) { return EncodeUtf8(text, true); }
std::wstring FromUtf8Strict(const std::string& text) { return DecodeUtf8(text, true); }

// The path is built from the UTF-8 form, so characters that are not valid scalars become U+FFFD.
std::filesystem::path ToPath(const std::wstring& text) { return std::filesystem::path(ToUtf8(text)); }
std::wstring FromPath(const std::filesystem::path& path) { return FromUtf8(path.native()); }

std::u16string ToUtf16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    auto c = static_cast<char32_t>(w);
    // U+1F600 becomes the pair 0xD83D 0xDE00; surrogate values in the text pass through unchanged,
    // and values above U+10FFFF become U+FFFD.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c > 0x10FFFF ? kReplacement : c));
    }
  }
  return out;
}

std::wstring FromUtf16(const std::u16string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    // An unpaired surrogate is copied on its own rather than replaced.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(u));
    }
  }
  return out;
}

std::wstring FoldCase(const std::wstring& text) {
  std::wstring out = text;
  for (auto& c : out) {
    // Upper-cases only ASCII and Latin-1 letters, skipping the division sign 0xF7: "tâche" folds
    // to "TÂCHE", and letters outside that range are left as they are.
    if ((c >= L'a' && c <= L'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<wchar_t>(c - 0x20);
  }
  return out;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) { return FoldCase(a) == FoldCase(b); }

}  // namespace winhost
