#pragma once
// Acting as a standard user of the machine in a test, as `winhost --as USER` does: the host calls
// made meanwhile follow his rights and what they make is his.
#include <string>

namespace winhost::testing {

class ScopedStandardUser {
 public:
  // Adds the account to the profile when it is not there yet.
  explicit ScopedStandardUser(const std::wstring& name);
  ~ScopedStandardUser();
  ScopedStandardUser(const ScopedStandardUser&) = delete;
  ScopedStandardUser& operator=(const ScopedStandardUser&) = delete;
};

}  // namespace winhost::testing
