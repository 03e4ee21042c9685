#pragma once
// A failed registry call: the Windows error code in the host's system category, and a fixed
// message naming the operation. what() is the message, ": " and the system's text for the code.
#include <string>
#include <system_error>

#include "winhost/types.h"

namespace winreg {

class RegException : public std::system_error {
 public:
  RegException(winhost::LSTATUS code, const std::string& message);
};

}  // namespace winreg
