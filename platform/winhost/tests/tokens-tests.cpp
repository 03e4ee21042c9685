/*
 * Checks the host's token and session calls: a test plants user accounts and sessions with
 * AddUserAccount and SetSessions inside a ScopedHostRoot, then reads them back through
 * WTSQueryUserToken, GetTokenInformation, WTSEnumerateSessionsW and the impersonation calls. For a
 * split-token user, the session token is the limited half, and its linked token is the full half
 * used for impersonation. A session with no user yields no token. Before any impersonation, and
 * after RevertToSelf, the thread runs as bob with no impersonation token. Sessions are listed in
 * the order the profile was given.
 */
#include <gtest/gtest.h>

#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/handles.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/system-info.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"
#include "winhost/tokens.h"

namespace winhost {
namespace {

TEST(Tokens, SessionUserWithSplitTokenIsImpersonatedThroughTheLinkedHalf) {
  testing::ScopedHostRoot root;
  AddUserAccount({.name = L"alice", .sid = L"S-1-5-21-1-2-3-1002", .elevation_type = TokenElevationTypeLimited});
  // Session 0 has an empty user name, so it can give no token; only session 2 belongs to alice.
  SetSessions({{0, WTSDisconnected, L""}, {2, WTSActive, L"alice"}});

  HANDLE token = nullptr;
  EXPECT_EQ(WTSQueryUserToken(0, &token), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  ASSERT_EQ(WTSQueryUserToken(2, &token), TRUE);

  DWORD type = 0, size = 0;
  ASSERT_EQ(GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size), TRUE);
  EXPECT_EQ(type, static_cast<DWORD>(TokenElevationTypeLimited));
  TOKEN_LINKED_TOKEN linked{};
  ASSERT_EQ(GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size), TRUE);
  // The linked token is a separate handle, so it stays usable after the session token is closed,
  // and it is closed on its own below.
  CloseHandle(token);

  HANDLE thread_token = nullptr;
  // With no impersonation active, the thread has no token to open, as on Windows.
  EXPECT_EQ(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &thread_token), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  ASSERT_EQ(ImpersonateLoggedOnUser(linked.LinkedToken), TRUE);
  EXPECT_EQ(GetThreadUserName(), L"alice");
  ASSERT_EQ(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &thread_token), TRUE);
  // The linked half of a limited token is the full token, so impersonating it gives a thread token
  // of type Full.
  EXPECT_EQ(GetTokenInfo(thread_token)->elevation_type, static_cast<DWORD>(TokenElevationTypeFull));
  CloseHandle(thread_token);
  CloseHandle(linked.LinkedToken);

  RevertToSelf();
  // The name is bob and not alice, which shows the earlier answer came from the impersonation, not
  // from the account just added.
  EXPECT_EQ(GetThreadUserName(), L"bob");
  EXPECT_FALSE(GetThreadImpersonationToken());
}

// The session token of a split-token user is its limited half even when the user's own
// programs run elevated; a user without a split token gets a default token.
TEST(Tokens, SessionTokenOfASplitTokenUserIsTheLimitedHalf) {
  testing::ScopedHostRoot root;
  const struct {
    const wchar_t* user;
    DWORD account_type;
    DWORD session_type;
  } cases[] = {
      {L"elevated", TokenElevationTypeFull, TokenElevationTypeLimited},
      {L"filtered", TokenElevationTypeLimited, TokenElevationTypeLimited},
      {L"plain", TokenElevationTypeDefault, TokenElevationTypeDefault},
  };
  // Each case replaces the sessions with a single session 4 for its user. The SIDs differ because
  // the user name is appended, so the accounts do not collide.
  for (const auto& c : cases) {
    // The trace names the user of any failing case.
    SCOPED_TRACE(ToUtf8(c.user));
    AddUserAccount({.name = c.user, .sid = L"S-1-5-21-9-" + std::wstring(c.user), .elevation_type = c.account_type});
    SetSessions({{4, WTSActive, c.user}});
    HANDLE token = nullptr;
    ASSERT_EQ(WTSQueryUserToken(4, &token), TRUE);
    DWORD type = 0, size = 0;
    ASSERT_EQ(GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size), TRUE);
    EXPECT_EQ(type, c.session_type);
    CloseHandle(token);
  }
}

TEST(Tokens, SessionsAreEnumeratedFromTheProfile) {
  testing::ScopedHostRoot root;
  DWORD own = 0;
  // Before SetSessions is called, the current process is reported in session 1.
  ASSERT_EQ(ProcessIdToSessionId(GetCurrentProcessId(), &own), TRUE);
  EXPECT_EQ(own, 1u);

  SetSessions({{0, WTSDisconnected, L""}, {3, WTSConnected, L"x"}, {5, WTSActive, L"bob"}});
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  // Reserved must be 0 and Version 1, as the Win32 call requires.
  ASSERT_EQ(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count), TRUE);
  // Sessions come back in the order given to SetSessions, so index 2 is session 5 and index 1 is
  // the connected session 3.
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(sessions[2].SessionId, 5u);
  EXPECT_EQ(sessions[2].State, WTSActive);
  EXPECT_EQ(sessions[1].State, WTSConnected);
  // The array is freed with WTSFreeMemory, the call paired with WTSEnumerateSessionsW.
  WTSFreeMemory(sessions);
}

}  // namespace
}  // namespace winhost
