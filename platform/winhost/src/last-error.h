#pragma once
// How a failing call ends, as on Windows: the calling thread's last error set, a failure returned.
#include <string>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/text.h"
#include "winhost/types.h"

namespace winhost {

template <typename R>
R Fail(DWORD code, R result) {
  SetLastError(code);
  return result;
}

inline BOOL Fail(DWORD code) { return Fail(code, FALSE); }

// Sets the last error from an injected fault; true when one fired.
inline bool Faulted(const char* operation, const std::string& target) {
  if (auto code = TakeFault(operation, target)) return !Fail(static_cast<DWORD>(*code));
  return false;
}

inline bool Faulted(const char* operation, const std::wstring& target = {}) {
  return Faulted(operation, ToUtf8(target));
}

}  // namespace winhost
