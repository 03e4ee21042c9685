#pragma once
// Makes the calling thread act as the user signed in to a session, for the scope's lifetime.
#include <cstdint>

#include "process_helper/unique-handle.h"
#include "winhost/types.h"

// Session id that makes a scope do nothing.
inline constexpr std::uint32_t kNoSession = 0xFFFFFFFF;

// The token of the user of `session_id`: the process's own token when the process already runs
// in that session (INVALID_HANDLE_VALUE when even that cannot be opened), else the session
// user's token. `same_user`, when given, tells which. Throws std::system_error when the
// session's user token cannot be obtained.
winhost::HANDLE GetUserTokenFromSession(std::uint32_t session_id, bool* same_user = nullptr);

class ImpersonationScope {
 public:
  // Impersonates the session's user, through the full half of a split token. The process's own
  // session needs no impersonation. Throws std::system_error "failed to impersonate user"; a
  // throwing constructor leaves the thread as it was.
  explicit ImpersonationScope(std::uint32_t session_id);
  // Reverts the thread; must run on the thread that made the scope.
  ~ImpersonationScope();
  ImpersonationScope(const ImpersonationScope&) = delete;
  ImpersonationScope& operator=(const ImpersonationScope&) = delete;

 private:
  UniqueHandle token_;
};
