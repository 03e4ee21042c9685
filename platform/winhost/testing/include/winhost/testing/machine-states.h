#pragma once
// Machine states of the current host root that scenario tests start from, each one call. The
// product's own states (installed product, older editions) are built on these by the scenario
// support of the tests above the host.
#include "winhost/types.h"

namespace winhost::testing {

constexpr LCID kGermanLcid = 0x0407;
constexpr LCID kBrazilianPortugueseLcid = 0x0416;

// Windows 8.1 (6.3 build 9600) and Windows 7 SP1 (6.1 build 7601), 64-bit workstations.
void SeedWindows81();
void SeedWindows7();
// Windows 10 32-bit: no WOW64, one registry view, no "ProgramW6432".
void Seed32BitWindows();
// The user's and the system's locale.
void SeedLocale(LCID lcid);

}  // namespace winhost::testing
