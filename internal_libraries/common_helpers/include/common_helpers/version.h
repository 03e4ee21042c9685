#pragma once
// A four-part version; read as one little-endian 64-bit number, major is the top 16 bits.
#include <cstdint>
#include <string>

struct Version {
  std::uint16_t revision = 0;
  std::uint16_t build = 0;
  std::uint16_t minor = 0;
  std::uint16_t major = 0;

  // "major.minor.build.revision".
  std::string ToString() const;
  // major × 2^48 + minor × 2^32 + build × 2^16 + revision: versions compare as these numbers.
  constexpr std::uint64_t ToNumber() const {
    return (std::uint64_t{major} << 48) | (std::uint64_t{minor} << 32) | (std::uint64_t{build} << 16) | revision;
  }
};
static_assert(sizeof(Version) == 8);

// Reads major, minor, build and revision, each followed by any one separator character
// ("11,0,20575,1481"). Reading stops at the first part that cannot be read; later parts stay 0.
Version ParseVersionParts(const std::string& text);

// The same text as Version::ToString, as wide characters.
std::wstring FormatVersionParts(const Version& version);

// True when `text` may name a version folder: one to four decimal numbers of at most 65535,
// joined by single dots, nothing else. Versions come from the web or the command line, and a
// folder named "..", "/x" or "a/b" would put installed files outside the install folder.
bool IsVersionFolderName(const std::string& text);
