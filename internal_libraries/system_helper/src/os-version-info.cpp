/*
 * Turns the version that RtlGetVersion reports into a small OS type and a display name. The
 * constructor fills three tables keyed by (major, minor): one for workstations, one for servers
 * and one for 9x. It then reads the plain structure, and reads again with the extended size only
 * when the first read gives type 6 or above; the extended read brings the product type that picks
 * the server table. ReadVersion writes straight into version_info and os_type, so a failed read
 * leaves whatever an earlier read settled. GetOsName splits some types further by build number or
 * suite mask.
 */
#include "system_helper/os-version-info.h"

#include "winhost/resources.h"

namespace SystemHelper {
namespace {

using RtlGetVersionFn = winhost::NTSTATUS (*)(winhost::OSVERSIONINFOEXW*);

constexpr int kUnknown = 0;
// Type for a version past the last key of its table, such as 10.1 or 11.0 on NT, or 4.95 on 9x.
constexpr int kWinNext = 21;

RtlGetVersionFn LookUpRtlGetVersion(winhost::HMODULE ntdll) {
  return reinterpret_cast<RtlGetVersionFn>(winhost::GetProcAddress(ntdll, "RtlGetVersion"));
}

}  // namespace

OsVersionInfo::OsVersionInfo()
    : workstation_os_types{{{3, 51}, 4},  {{4, 0}, 5},   {{5, 0}, 6},   {{5, 1}, 8},   {{5, 2}, 9},
                           {{6, 0}, 11},  {{6, 1}, 14},  {{6, 2}, 15},  {{6, 3}, 18},  {{10, 0}, 19}},
      server_os_types{{{5, 0}, 7},   {{5, 2}, 10},  {{6, 0}, 12},  {{6, 1}, 13},
                      {{6, 2}, 16},  {{6, 3}, 17},  {{10, 0}, 20}},
      win9x_os_types{{{4, 0}, 1}, {{4, 10}, 2}, {{4, 90}, 3}} {
  // The plain size comes first, so wProductType keeps the 0 of the value-initialised struct, and
  // the first read always uses the workstation table on NT.
  version_info.dwOSVersionInfoSize = sizeof(winhost::OSVERSIONINFOW);
  ReadVersion(false);
  // Type 6 (NT 5.0 workstation) and above get the second read. Below that, an NT 4.0 server keeps
  // the workstation type 5.
  if (os_type >= 6) {
    version_info.dwOSVersionInfoSize = sizeof(winhost::OSVERSIONINFOEXW);
    ReadVersion(true);
  }
}

void OsVersionInfo::ReadVersion(bool extended) {
  auto ntdll = winhost::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return;
  // Looked up once per process for each kind of read, as the loaded module never changes.
  RtlGetVersionFn function = nullptr;
  if (extended) {
    // A null lookup result is kept as well, so a missing function stays missing for the rest of
    // the process.
    static const RtlGetVersionFn extended_function = LookUpRtlGetVersion(ntdll);
    function = extended_function;
  } else {
    static const RtlGetVersionFn plain_function = LookUpRtlGetVersion(ntdll);
    function = plain_function;
  }
  // Any nonzero status counts as failure and leaves os_type as it was: 0 after construction, or
  // the plain read's type.
  if (!function || function(&version_info) != 0) return;

  const OsTypeMap* map = nullptr;
  switch (version_info.dwPlatformId) {
    case winhost::VER_PLATFORM_WIN32_WINDOWS:
      map = &win9x_os_types;
      break;
    case winhost::VER_PLATFORM_WIN32_NT:
      // Domain controllers and servers use the server table. Any other product type, including the
      // 0 a plain read leaves, uses the workstation table.
      map = version_info.wProductType == winhost::VER_NT_DOMAIN_CONTROLLER ||
                    version_info.wProductType == winhost::VER_NT_SERVER
                ? &server_os_types
                : &workstation_os_types;
      break;
    default:
      return;
  }
  const VersionKey key{version_info.dwMajorVersion, version_info.dwMinorVersion};
  if (auto found = map->find(key); found != map->end()) {
    os_type = found->second;
  } else {
    // std::pair compares major first, then minor. A key above the table's greatest key is a newer
    // Windows; a key below it or between keys, such as 6.4 between 6.3 and 10.0, is unknown.
    os_type = !map->empty() && key > map->rbegin()->first ? kWinNext : kUnknown;
  }
}

// Types 1 to 7, 9 and 10 fall to the default and get an empty name.
std::wstring OsVersionInfo::GetOsName() const {
  const auto build = version_info.dwBuildNumber;
  switch (os_type) {
    case 0: return L"Unknown OS";
    case 8:
      return version_info.wSuiteMask & winhost::VER_SUITE_PERSONAL ? L"Windows XP Home Edition"
                                                                   : L"Windows XP Professional";
    case 11: return L"Windows Vista";
    case 12: return L"Windows Server 2008";
    case 13: return L"Windows Server 2008 R2";
    case 14: return L"Windows 7";
    case 15: return L"Windows 8";
    case 16: return L"Windows 2012";
    case 17: return L"Windows Server 2012 R2";
    case 18: return L"Windows 8.1";
    // Both names share the 10.0 key: build 19045 gives Windows 10, and 22000 or above gives
    // Windows 11.
    case 19: return build < 22000 ? L"Windows 10" : L"Windows 11";
    case 20:
      // Builds below 17763 are 2016, those from 17763 up to 20348 are 2019, and 20348 and above
      // are 2022.
      if (build < 17763) return L"Windows Server 2016";
      return build < 20348 ? L"Windows Server 2019" : L"Windows Server 2022";
    case kWinNext: return L"OSWinNext";
    default: return L"";
  }
}

}  // namespace SystemHelper
