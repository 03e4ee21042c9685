/*
 * Each Seed call reads the current OS version info, overwrites only version, build and bitness,
 * and writes it back; the locale goes into the profile as a decimal number.
 */
#include "winhost/testing/machine-states.h"

#include <string>

#include "winhost/profile.h"

namespace winhost::testing {

namespace {

void SeedWindows(DWORD major, DWORD minor, DWORD build, bool is_64bit) {
  OsVersionInfo os = GetOsVersionInfo();
  os.major = major;
  os.minor = minor;
  os.build = build;
  os.is_64bit = is_64bit;
  SetOsVersionInfo(os);
}

}  // namespace

void SeedWindows81() { SeedWindows(6, 3, 9600, true); }
void SeedWindows7() { SeedWindows(6, 1, 7601, true); }
void Seed32BitWindows() { SeedWindows(10, 0, 19045, false); }
void SeedLocale(LCID lcid) { SetProfileValue("lcid", std::to_string(lcid)); }

}  // namespace winhost::testing
