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

}  // namespace winhost
