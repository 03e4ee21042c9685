/*
 * Keeps the Windows last-error code per thread and turns Windows error codes and HRESULTs into
 * message text. FormatMessage first looks the code up in a fixed table, then tries the Win32 code
 * inside a FACILITY_WIN32 HRESULT, and otherwise builds an "Unknown error" text. The "windows"
 * error category gives the same text, so std::error_code values in that category print Windows
 * messages.
 */
#include "winhost/errors.h"

#include <fmt/format.h>

#include <unordered_map>

namespace winhost {
namespace {

// Because it is thread_local, an error set on one thread never shows in GetLastError on another;
// each thread starts at ERROR_SUCCESS.
thread_local DWORD last_error = ERROR_SUCCESS;

const std::unordered_map<std::uint32_t, const char*>& MessageTable() {
  // Built once on first use, as a function-local static, and only read afterwards. Keys are
  // unsigned 32-bit values, so HRESULTs such as 0x80004005 sit beside small Win32 codes.
  static const std::unordered_map<std::uint32_t, const char*> table = {
      {0, "The operation completed successfully."},
      {1, "Incorrect function."},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {5, "Access is denied."},
      {6, "The handle is invalid."},
      {8, "Not enough memory resources are available to process this command."},
      {18, "There are no more files."},
      {24, "The program issued a command but the command length is incorrect."},
      {29, "The system cannot write to the specified device."},
      {32, "The process cannot access the file because it is being used by another process."},
      {80, "The file exists."},
      {87, "The parameter is incorrect."},
      {111, "The file name is too long."},
      {122, "The data area passed to a system call is too small."},
      {120, "This function is not supported on this system."},
      {123, "The filename, directory name, or volume label syntax is incorrect."},
      {126, "The specified module could not be found."},
      {127, "The specified procedure could not be found."},
      {145, "The directory is not empty."},
      {183, "Cannot create a file when that file already exists."},
      {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
      {193, "%1 is not a valid Win32 application."},
      {267, "The directory name is invalid."},
      {234, "More data is available."},
      {259, "No more data is available."},
      {740, "The requested operation requires elevation."},
      {1008, "An attempt was made to reference a token that does not exist."},
      {1016, "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or "
             "write out, or flush, one of the files that contain the system's image of the registry."},
      {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
      {1060, "The specified service does not exist as an installed service."},
      {1072, "The specified service has been marked for deletion."},
      {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
      {1155, "No application is associated with the specified file for this operation."},
      {1251, "This operation is supported only when you are connected to the server."},
      {1312, "A specified logon session does not exist. It may already have been terminated."},
      {1332, "No mapping between account names and security IDs was done."},
      {1337, "The security ID structure is invalid."},
      {1400, "Invalid window handle."},
      {1460, "This operation returned because the timeout period expired."},
      {1602, "User cancelled installation."},
      {1603, "Fatal error during installation."},
      {1605, "This action is only valid for products that are currently installed."},
      {1608, "Unknown property."},
      {1610, "The configuration data for this product is corrupt. Contact your support personnel."},
      {1618, "Another installation is already in progress. Complete that installation before "
              "proceeding with this install."},
      {1630, "Data of this type is not supported."},
      {1641, "The requested operation completed successfully. The system will be restarted so the "
              "changes can take effect."},
      {1812, "The specified image file did not contain a resource section."},
      {1813, "The specified resource type cannot be found in the image file."},
      {1814, "The specified resource name cannot be found in the image file."},
      {3010, "The requested operation is successful. Changes will not be effective until the "
              "system is rebooted."},
      {12002, "The operation timed out"},
      {12005, "The URL is invalid."},
      {12015, "The login attempt failed."},
      {12167, "The PAC file could not be downloaded."},
      {12178, "The proxy auto-configuration service is not available."},
      {12180, "Automatic proxy detection failed."},
      // HRESULTs that are not Win32 codes.
      {0x00000001u, "Incorrect function."},
      {0x80004001u, "Not implemented"},
      {0x80004002u, "No such interface supported"},
      {0x80004003u, "Invalid pointer"},
      {0x80004005u, "Unspecified error"},
      {0x8000FFFFu, "Catastrophic failure"},
      {0x80010106u, "Cannot change thread mode after it is set."},
      {0x80010119u, "Security must be initialized before any interfaces are marshalled or "
                    "unmarshalled. It cannot be changed once initialized."},
  };
  return table;
}

class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  // The int is reinterpreted as unsigned 32 bits, so a negative int holding an HRESULT still finds
  // its entry: -2147467259 is 0x80004005, "Unspecified error".
  std::string message(int code) const override {
    return FormatMessage(static_cast<std::int64_t>(static_cast<std::uint32_t>(code)));
  }
};

}  // namespace

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

// Only the low 32 bits of `code` are used.
std::string FormatMessage(std::int64_t code) {
  auto value = static_cast<std::uint32_t>(code);
  const auto& table = MessageTable();
  if (auto it = table.find(value); it != table.end()) return it->second;
  // FACILITY_WIN32 HRESULTs carry the Win32 text.
  if ((value & 0xFFFF0000u) == 0x80070000u) {
    if (auto it = table.find(value & 0xFFFFu); it != table.end()) return it->second;
  }
  // A code found nowhere is printed in lowercase hex: 0x1234 gives "Unknown error (0x1234)".
  return fmt::format("Unknown error (0x{:x})", value);
}

// One category object serves the whole process; std::error_category compares by address, so every
// call must return this same object.
const std::error_category& system_category() {
  static const WindowsCategory category;
  return category;
}

}  // namespace winhost
