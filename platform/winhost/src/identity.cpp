/*
 * Tracks which account the calling thread acts as. A per-thread impersonated name overrides the
 * process account name. Separately, a process-wide standard user is read from the environment at
 * static initialization and can be replaced later.
 */
#include "winhost/identity.h"

#include <cstdlib>

#include "winhost/profile.h"
#include "winhost/text.h"

namespace winhost {
namespace {
thread_local std::optional<std::wstring> impersonated;
std::optional<std::wstring> FromEnvironment() {
  const char* user = std::getenv(kStandardUserVariable);
  if (!user || !*user) return std::nullopt;
  return FromUtf8(user);
}
// An unset or empty variable gives no standard user.
std::optional<std::wstring> standard_user = FromEnvironment();
}

std::wstring GetThreadUserName() { return impersonated ? *impersonated : GetProcessAccountName(); }
void SetThreadImpersonation(const std::optional<std::wstring>& user) { impersonated = user; }
std::optional<std::wstring> GetThreadImpersonation() { return impersonated; }
void SetStandardUser(const std::optional<std::wstring>& user) { standard_user = user; }
std::optional<std::wstring> GetStandardUser() { return standard_user; }

}  // namespace winhost
