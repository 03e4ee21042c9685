#pragma once
// Security identifiers in text form and their account names: the built-in groups and the
// profile's user accounts.
#include <string>

#include "winhost/types.h"

namespace winhost {

struct SidTag;
using PSID = SidTag*;

enum SID_NAME_USE { SidTypeUser = 1, SidTypeGroup = 2, SidTypeDomain = 3, SidTypeAlias = 4, SidTypeWellKnownGroup = 5 };

// "S-1-..." to a SID freed with LocalFree: FALSE + 1337 for a malformed text.
BOOL ConvertStringSidToSidW(const wchar_t* text, PSID* sid);
// Frees a SID of ConvertStringSidToSidW; returns null.
void* LocalFree(PSID sid);

// The account and domain names of a SID. Lengths count characters: on entry the buffers' sizes;
// when a buffer is too small (or null) FALSE + 122 and both lengths as needed, the null
// included; on success the lengths of the names without the null. An unknown SID gives
// FALSE + 1332. Known: S-1-5-32-544 BUILTIN\Administrators, S-1-5-32-545 BUILTIN\Users,
// S-1-5-18 NT AUTHORITY\SYSTEM and the profile's users; the profile value "group_name.<SID>" gives
// a built-in group its local name ("Benutzer"). Fault "LookupAccountSidW" (the SID text).
BOOL LookupAccountSidW(const wchar_t* system_name, PSID sid, wchar_t* name, DWORD* name_length, wchar_t* domain,
                       DWORD* domain_length, SID_NAME_USE* use);

}  // namespace winhost
