/*
 * Parses and writes four-part versions of unsigned 16-bit numbers, and checks folder names for the
 * same form. ReadPart is the shared step: it reads one decimal run at a moving position, and each
 * caller decides what may come between parts.
 */
#include "common_helpers/version.h"

#include <array>
#include <cctype>

#include "common_helpers/text.h"

namespace {

// One unsigned 16-bit decimal number at `pos`; false when there is none or it does not fit.
bool ReadPart(const std::string& text, std::size_t& pos, std::uint16_t& part) {
  std::uint32_t value = 0;
  const std::size_t start = pos;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    // Checked after every digit, so "70000" fails at its fifth digit, long before the 32-bit value
    // could overflow.
    if (value > 0xFFFF) return false;
    ++pos;
  }
  if (pos == start) return false;
  part = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::string Version::ToString() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
         std::to_string(revision);
}

Version ParseVersionParts(const std::string& text) {
  Version version;
  const std::array<std::uint16_t*, 4> parts = {&version.major, &version.minor, &version.build, &version.revision};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (pos >= text.size()) break;
      ++pos;  // any one character separates
    }
    // A failed part keeps its zero and ends the parse, so later parts stay zero even where
    // readable, as in "1.x.3.4".
    if (!ReadPart(text, pos, *parts[i])) break;
  }
  return version;
}

std::wstring FormatVersionParts(const Version& version) { return StringToWString(version.ToString()); }

// Accepts one to four parts joined by dots and ending exactly at the text's end; a fifth part or a
// trailing dot fails.
bool IsVersionFolderName(const std::string& text) {
  std::size_t pos = 0;
  for (int parts = 1; parts <= 4; ++parts) {
    std::uint16_t part = 0;
    if (!ReadPart(text, pos, part)) return false;
    if (pos == text.size()) return true;
    if (text[pos] != '.') return false;
    ++pos;
  }
  return false;
}
