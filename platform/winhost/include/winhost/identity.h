#pragma once
// Who the calling thread acts for: the process account, or the user it impersonates.
#include <optional>
#include <string>

namespace winhost {

// The name of the account the calling thread acts for.
std::wstring GetThreadUserName();

// Sets or clears the calling thread's impersonated user (ImpersonateLoggedOnUser / RevertToSelf).
void SetThreadImpersonation(const std::optional<std::wstring>& user);
std::optional<std::wstring> GetThreadImpersonation();

// The process runs as this standard user (a limited token), not elevated: what it makes through
// host calls it owns, and it may change only what the rights give it (file-security.h). Unset, the
// default: the process is elevated and what it makes belongs to the Administrators group. The
// account must be one of the profile's users. `winhost --as USER` sets it for one command; a
// process starts as one when the environment variable below names the user (what the desktop
// user's shell starts runs with his limited token).
inline constexpr const char* kStandardUserVariable = "WINHOST_STANDARD_USER";
void SetStandardUser(const std::optional<std::wstring>& user);
std::optional<std::wstring> GetStandardUser();

}  // namespace winhost
