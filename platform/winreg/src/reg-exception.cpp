/*
 * Turns the registry status into an int and passes it, with the host's system category and the
 * message, to std::system_error.
 */
#include "winreg/reg-exception.h"

#include "winhost/errors.h"

namespace winreg {

RegException::RegException(winhost::LSTATUS code, const std::string& message)
    : std::system_error(static_cast<int>(code), winhost::system_category(), message) {}

}  // namespace winreg
