/*
 * Makes the named account the simulated standard user for the object's lifetime, adding the
 * account first if it is not found, with an identifier numbered 2000 to 101999 from a hash of the
 * name.
 */
#include "winhost/testing/standard-user.h"

#include <functional>

#include "winhost/identity.h"
#include "winhost/profile.h"

namespace winhost::testing {

ScopedStandardUser::ScopedStandardUser(const std::wstring& name) {
  if (!FindUserAccount(name)) AddUserAccount({name, L"S-1-5-21-1-2-3-" + std::to_wstring(2000 + std::hash<std::wstring>{}(name) % 100000), L"PC1", 3});
  SetStandardUser(name);
}

ScopedStandardUser::~ScopedStandardUser() { SetStandardUser(std::nullopt); }

}  // namespace winhost::testing
