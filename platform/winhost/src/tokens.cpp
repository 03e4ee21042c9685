/*
 * Emulates the Windows token, session and impersonation calls on top of the host's handle table,
 * its user accounts and a per-thread identity. Each token is a registered handle object that holds
 * a TokenInfo of user and elevation type. The Open and Query calls create fresh handles, and
 * GetTokenInformation reads a handle back or creates the other half of a split token.
 * ImpersonateLoggedOnUser keeps the token's info in a thread-local and names its user as the
 * thread identity; GetThreadImpersonationToken trusts that record only while the identity still
 * names the same user. The calls that can fail first let the fault table force an error code.
 */
#include "winhost/tokens.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "last-error.h"
#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/identity.h"
#include "winhost/profile.h"

namespace winhost {
namespace {

// A fixed pseudo-handle value that GetCurrentThread returns; it is not created through
// RegisterHandle.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// Handle object carrying a token's user and elevation type; LookupHandleAs<Token> tells token
// handles apart from other registered objects.
struct Token : HandleObject {
  explicit Token(TokenInfo info) : info(std::move(info)) {}
  TokenInfo info;
};

// The impersonated token's elevation; valid while the thread identity still names its user.
thread_local std::optional<TokenInfo> impersonated_token;

// Elevation type of a user's account; a user with no account found gets TokenElevationTypeDefault,
// the same as an unsplit token.
DWORD ElevationTypeOf(const std::wstring& user) {
  auto account = FindUserAccount(user);
  return account ? account->elevation_type : static_cast<DWORD>(TokenElevationTypeDefault);
}

// Wraps info in a new Token object and returns the handle that RegisterHandle issues for it.
HANDLE NewToken(TokenInfo info) { return RegisterHandle(std::make_shared<Token>(std::move(info))); }

// Asks the fault table for a forced failure of operation on target; when one is queued, its code
// becomes the last error and the caller returns FALSE.
bool Fails(const std::string& operation, const std::string& target = {}) {
  if (auto code = TakeFault(operation, target)) {
    SetLastError(static_cast<DWORD>(*code));
    return true;
  }
  return false;
}

}  // namespace

HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL ProcessIdToSessionId(DWORD process_id, DWORD* session_id) {
  // Only the calling process is known: any other id, or a null output, fails with
  // ERROR_INVALID_PARAMETER before the fault table is asked.
  if (!session_id || process_id != GetCurrentProcessId()) return Fail(ERROR_INVALID_PARAMETER);
  if (Fails("ProcessIdToSessionId")) return FALSE;
  *session_id = GetProcessSessionId();
  return TRUE;
}

BOOL WTSEnumerateSessionsW(HANDLE, DWORD, DWORD version, WTS_SESSION_INFOW** sessions, DWORD* count) {
  // The server handle and the reserved argument are ignored; only version 1 is accepted.
  if (!sessions || !count || version != 1) return Fail(ERROR_INVALID_PARAMETER);
  if (Fails("WTSEnumerateSessionsW")) return FALSE;
  const auto list = GetSessions();
  // One block as Windows hands it out: the records, then the station names they point to.
  static constexpr wchar_t kStation[] = L"Console";
  // Sizing example: two sessions take 2 * sizeof(WTS_SESSION_INFOW) bytes of records, and the
  // station name is copied right after them.
  const std::size_t records = list.size() * sizeof(WTS_SESSION_INFOW);
  auto* block = static_cast<unsigned char*>(std::malloc(records + sizeof kStation + 1));
  if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  // Every record points at this one copy of the name, so a single WTSFreeMemory on the block
  // releases the records and the name together; an empty session list still returns the block,
  // with count 0.
  auto* name = reinterpret_cast<wchar_t*>(block + records);
  std::memcpy(name, kStation, sizeof kStation);
  auto* info = reinterpret_cast<WTS_SESSION_INFOW*>(block);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Builds each record in place in the malloc'ed bytes; session state values are cast straight
    // to WTS_CONNECTSTATE_CLASS.
    new (&info[i]) WTS_SESSION_INFOW{list[i].id, name, static_cast<WTS_CONNECTSTATE_CLASS>(list[i].state)};
  }
  *sessions = info;
  *count = static_cast<DWORD>(list.size());
  return TRUE;
}

void WTSFreeMemory(void* memory) { std::free(memory); }

BOOL WTSQueryUserToken(ULONG session_id, HANDLE* token) {
  if (!token) return Fail(ERROR_INVALID_PARAMETER);
  // The fault target is the session id in decimal, so a test can fail the query for one session
  // alone.
  if (Fails("WTSQueryUserToken", std::to_string(session_id))) return FALSE;
  // The first session with this id and a signed-in user wins; a session with an empty user, or no
  // matching session, ends in ERROR_NO_TOKEN.
  for (const auto& session : GetSessions()) {
    if (session.id == session_id && !session.user.empty()) {
      // The session's sign-in token: for a user with a split token, its limited half, whichever
      // half the user's own programs run with.
      const DWORD type = ElevationTypeOf(session.user) == TokenElevationTypeDefault
                             ? static_cast<DWORD>(TokenElevationTypeDefault)
                             : static_cast<DWORD>(TokenElevationTypeLimited);
      *token = NewToken({session.user, type});
      return TRUE;
    }
  }
  return Fail(ERROR_NO_TOKEN);
}

// The process handle and access mask are ignored: the token always names the process's own
// account, with that account's elevation.
BOOL OpenProcessToken(HANDLE, DWORD, HANDLE* token) {
  if (!token) return Fail(ERROR_INVALID_PARAMETER);
  if (Fails("OpenProcessToken")) return FALSE;
  const auto account = GetProcessAccountName();
  *token = NewToken({account, ElevationTypeOf(account)});
  return TRUE;
}

BOOL OpenThreadToken(HANDLE, DWORD, BOOL, HANDLE* token) {
  if (!token) return Fail(ERROR_INVALID_PARAMETER);
  if (Fails("OpenThreadToken")) return FALSE;
  auto current = GetThreadImpersonationToken();
  // Succeeds only while the thread impersonates; otherwise the call fails with ERROR_NO_TOKEN.
  if (!current) return Fail(ERROR_NO_TOKEN);
  *token = NewToken(*current);
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, void* information,
                         DWORD length, DWORD* return_length) {
  // The handle is checked before the fault table, and only TokenElevationType and TokenLinkedToken
  // are answered; any other class falls through to ERROR_INVALID_PARAMETER.
  auto object = LookupHandleAs<Token>(token);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (Fails("GetTokenInformation", std::to_string(static_cast<int>(information_class)))) return FALSE;
  const auto& info = object->info;
  switch (information_class) {
    case TokenElevationType: {
      // The needed size is reported before the buffer check, so a caller can first pass a null
      // buffer to learn it.
      if (return_length) *return_length = sizeof(DWORD);
      if (!information || length < sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
      const DWORD type = info.elevation_type;
      std::memcpy(information, &type, sizeof type);
      return TRUE;
    }
    case TokenLinkedToken: {
      if (return_length) *return_length = sizeof(TOKEN_LINKED_TOKEN);
      if (!information || length < sizeof(TOKEN_LINKED_TOKEN)) return Fail(ERROR_INSUFFICIENT_BUFFER);
      // An unsplit token has no other half; the size check above still runs first and reports its
      // length.
      if (info.elevation_type == TokenElevationTypeDefault) return Fail(ERROR_NO_SUCH_LOGON_SESSION);
      // Flips the half for the same user: Limited gives Full, and Full gives Limited.
      const DWORD other =
          info.elevation_type == TokenElevationTypeLimited ? TokenElevationTypeFull : TokenElevationTypeLimited;
      // The linked token is a new handle written into the caller's buffer, and the caller must
      // close it.
      TOKEN_LINKED_TOKEN linked{NewToken({info.user, other})};
      std::memcpy(information, &linked, sizeof linked);
      return TRUE;
    }
  }
  return Fail(ERROR_INVALID_PARAMETER);
}

BOOL ImpersonateLoggedOnUser(HANDLE token) {
  auto object = LookupHandleAs<Token>(token);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (Fails("ImpersonateLoggedOnUser")) return FALSE;
  // Both steps are needed: the thread-local keeps the elevation, and the thread identity names the
  // user that GetThreadImpersonationToken checks it against.
  impersonated_token = object->info;
  SetThreadImpersonation(object->info.user);
  return TRUE;
}

BOOL RevertToSelf() {
  // Always succeeds, even when nothing is being impersonated.
  impersonated_token.reset();
  SetThreadImpersonation(std::nullopt);
  return TRUE;
}

std::optional<TokenInfo> GetTokenInfo(HANDLE token) {
  // Reads a token handle's info without asking the fault table; a handle that is not a token gives
  // nullopt.
  auto object = LookupHandleAs<Token>(token);
  if (!object) return std::nullopt;
  return object->info;
}

std::optional<TokenInfo> GetThreadImpersonationToken() {
  auto user = GetThreadImpersonation();
  if (!user) return std::nullopt;
  // The identity may have been set directly (tests); its user then counts as a plain token.
  if (impersonated_token && impersonated_token->user == *user) return impersonated_token;
  // Fallback for an identity with no matching record: the account's own elevation, or Default for
  // an unknown user.
  return TokenInfo{*user, ElevationTypeOf(*user)};
}

}  // namespace winhost
