#include "winhost/identity.h"

#include "winhost/profile.h"

namespace winhost {
namespace {
thread_local std::optional<std::wstring> impersonated;
}

std::wstring GetThreadUserName() { return impersonated ? *impersonated : GetProcessAccountName(); }
void SetThreadImpersonation(const std::optional<std::wstring>& user) { impersonated = user; }
std::optional<std::wstring> GetThreadImpersonation() { return impersonated; }

}  // namespace winhost
