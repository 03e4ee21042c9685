#pragma once
// The Windows version as a small OS type with a display name.
#include <map>
#include <string>
#include <utility>

#include "winhost/system-info.h"

namespace SystemHelper {

class OsVersionInfo {
 public:
  using VersionKey = std::pair<winhost::DWORD, winhost::DWORD>;  // major, minor
  using OsTypeMap = std::map<VersionKey, int>;

  // Reads the version and settles os_type; never fails.
  OsVersionInfo();

  // Display name of os_type; "Unknown OS" for 0, empty for the old types without one.
  std::wstring GetOsName() const;

  OsTypeMap workstation_os_types;
  OsTypeMap server_os_types;
  OsTypeMap win9x_os_types;
  winhost::OSVERSIONINFOEXW version_info{};
  int os_type = 0;

 private:
  void ReadVersion(bool extended);
};

}  // namespace SystemHelper
