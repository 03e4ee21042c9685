/*
 * Finds a session user's token and makes the calling thread impersonate it for the lifetime of an
 * ImpersonationScope. GetUserTokenFromSession returns the process's own token for the process's
 * own session and the session user's token otherwise. The constructor swaps a limited token for
 * its linked full token before impersonating. The destructor reverts only when the scope holds a
 * valid token. Each constructor failure throws before token_ is set, so no destructor runs for a
 * failed scope.
 */
#include "impersonation_helper/impersonation-scope.h"

#include <system_error>

#include "logging/logging.h"
#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/system-info.h"
#include "winhost/tokens.h"

namespace {

// Rights asked for on the process's own token when no impersonation is needed.
constexpr winhost::DWORD kOwnTokenAccess =
    winhost::TOKEN_ASSIGN_PRIMARY | winhost::TOKEN_DUPLICATE | winhost::TOKEN_QUERY | winhost::READ_CONTROL;

[[noreturn]] void ThrowImpersonationFailure(winhost::DWORD error) {
  throw std::system_error(static_cast<int>(error), winhost::system_category(), "failed to impersonate user");
}

}  // namespace

winhost::HANDLE GetUserTokenFromSession(std::uint32_t session_id, bool* same_user) {
  winhost::DWORD own_session = kNoSession;
  // If the lookup fails, own_session stays kNoSession, so only a session_id of kNoSession would
  // match; ImpersonationScope returns before calling here for that value.
  if (!winhost::ProcessIdToSessionId(winhost::GetCurrentProcessId(), &own_session)) own_session = kNoSession;

  winhost::HANDLE token = winhost::INVALID_HANDLE_VALUE;
  const bool same = session_id == own_session;
  if (same) {
    LOG_TRACE("no impersonation needed, already the same user.");
    if (!winhost::OpenProcessToken(winhost::GetCurrentProcess(), kOwnTokenAccess, &token)) {
      LOG_ERROR("failed to get current user user token. error={}", winhost::GetLastError());
      // Reset so the caller gets INVALID_HANDLE_VALUE rather than whatever the failed call left;
      // this case is logged, not thrown.
      token = winhost::INVALID_HANDLE_VALUE;
    }
  } else if (!winhost::WTSQueryUserToken(session_id, &token)) {
    const auto error = winhost::GetLastError();
    LOG_ERROR("failed to get user token of session={:08x}. system says {}.", session_id, error);
    ThrowImpersonationFailure(error);
  }
  if (same_user) *same_user = same;
  return token;
}

ImpersonationScope::ImpersonationScope(std::uint32_t session_id) {
  if (session_id == kNoSession) return;
  LOG_TRACE("impersonating user of session={:08x}...", session_id);

  bool same_user = false;
  UniqueHandle token(GetUserTokenFromSession(session_id, &same_user));
  if (same_user) {
    // Kept without impersonating; the destructor still calls RevertToSelf on this thread when the
    // token is valid.
    token_ = std::move(token);
    return;
  }

  winhost::DWORD elevation_type = 0;
  winhost::DWORD size = 0;
  if (!winhost::GetTokenInformation(token.Get(), winhost::TokenElevationType, &elevation_type, sizeof elevation_type,
                                    &size)) {
    const auto error = winhost::GetLastError();
    LOG_ERROR("failed to get token information of session={:08x}. system says {}.", session_id, error);
    ThrowImpersonationFailure(error);
  }
  if (elevation_type == winhost::TokenElevationTypeLimited) {
    // The session hands out the limited half of an administrator's split token.
    LOG_TRACE("token is not elevated, getting the right one");
    winhost::TOKEN_LINKED_TOKEN linked{};
    if (!winhost::GetTokenInformation(token.Get(), winhost::TokenLinkedToken, &linked, sizeof linked, &size)) {
      const auto error = winhost::GetLastError();
      LOG_ERROR("failed to get token information of session={:08x}. system says {}.", session_id, error);
      ThrowImpersonationFailure(error);
    }
    // From here on the full token is the one impersonated and kept.
    token = UniqueHandle(linked.LinkedToken);
  }

  if (!winhost::ImpersonateLoggedOnUser(token.Get())) {
    const auto error = winhost::GetLastError();
    LOG_ERROR("failed to impersonate logged on user. system says {}.", error);
    ThrowImpersonationFailure(error);
  }
  token_ = std::move(token);
}

ImpersonationScope::~ImpersonationScope() {
  // A scope for kNoSession, or one whose own-process token could not be opened, holds no valid
  // token and reverts nothing.
  if (!token_.IsValid()) return;
  LOG_TRACE("impersonating back to self.");
  winhost::RevertToSelf();
  token_.Close();
}
