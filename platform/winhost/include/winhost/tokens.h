#pragma once
// Terminal-services sessions, user tokens and thread impersonation. Sessions and users come
// from the machine profile (profile.h); a token is a handle naming a user and its elevation
// type. Impersonation sets the calling thread's identity (identity.h), which per-user host
// facilities follow: RegOpenCurrentUser, the user half of HKCR, GetUserNameW, folders.
#include <optional>
#include <string>

#include "winhost/types.h"

namespace winhost {

constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_QUERY = 0x0008;

enum TOKEN_INFORMATION_CLASS { TokenElevationType = 18, TokenLinkedToken = 19 };
enum TOKEN_ELEVATION_TYPE { TokenElevationTypeDefault = 1, TokenElevationTypeFull = 2, TokenElevationTypeLimited = 3 };
struct TOKEN_LINKED_TOKEN {
  HANDLE LinkedToken;
};

enum WTS_CONNECTSTATE_CLASS { WTSActive = 0, WTSConnected = 1, WTSDisconnected = 4 };
struct WTS_SESSION_INFOW {
  DWORD SessionId;
  wchar_t* pWinStationName;
  WTS_CONNECTSTATE_CLASS State;
};
inline const HANDLE WTS_CURRENT_SERVER_HANDLE = nullptr;

// The pseudo handle of the calling thread.
HANDLE GetCurrentThread();

// The session of the own process (profile "process_session", default 1); other ids: FALSE + 87.
// Fault "ProcessIdToSessionId".
BOOL ProcessIdToSessionId(DWORD process_id, DWORD* session_id);

// The profile's sessions in id order, in one block for WTSFreeMemory. Fault "WTSEnumerateSessionsW".
BOOL WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions,
                           DWORD* count);
void WTSFreeMemory(void* memory);

// The token of the user signed in to a session: the limited half for a user with a split token
// (elevation type full or limited in the profile), a default token otherwise; TokenLinkedToken
// gives the full half. FALSE + 1008 when nobody is signed in there.
// Fault "WTSQueryUserToken" (target: the session id in decimal).
BOOL WTSQueryUserToken(ULONG session_id, HANDLE* token);

// The process account's token. Fault "OpenProcessToken".
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);

// The impersonated user's token: FALSE + 1008 when the thread impersonates nobody.
// Fault "OpenThreadToken".
BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL open_as_self, HANDLE* token);

// TokenElevationType (a DWORD) or TokenLinkedToken (a new token of the other half of a split
// token; 1312 for a token that is not split). 122 when `length` is too small, 6 for a bad
// handle, 87 for another class. Fault "GetTokenInformation" (target: the class in decimal).
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, void* information,
                         DWORD length, DWORD* return_length);

// The calling thread acts for the token's user until RevertToSelf. 6 for a bad handle.
// Fault "ImpersonateLoggedOnUser".
BOOL ImpersonateLoggedOnUser(HANDLE token);
BOOL RevertToSelf();

// What a token stands for, and what the calling thread impersonates (tests, host facilities).
struct TokenInfo {
  std::wstring user;
  DWORD elevation_type = TokenElevationTypeDefault;
};
std::optional<TokenInfo> GetTokenInfo(HANDLE token);
std::optional<TokenInfo> GetThreadImpersonationToken();

}  // namespace winhost
