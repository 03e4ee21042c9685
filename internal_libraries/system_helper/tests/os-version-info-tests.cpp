/*
 * Drives OsVersionInfo against versions reported by the winhost test host. Each case sets major,
 * minor, build, platform, product type and suite mask, then checks the type, the name and that the
 * build passes through unchanged. Faults injected into RtlGetVersion and GetModuleHandleW show
 * that a failed read keeps what an earlier read settled. The missing-function case runs in a child
 * process, because the looked-up address stays in static locals for the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "system_helper/os-version-info.h"
#include "winhost/faults.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"

namespace SystemHelper {
namespace {

// Platform 1 is 9x and 2 is NT. Product type 1 is workstation, 2 domain controller and 3 server,
// and suite 0x200 marks the personal edition.
struct VersionCase {
  winhost::DWORD major, minor, build, platform;
  winhost::BYTE product_type;
  winhost::WORD suite;
  int os_type;
  const wchar_t* name;
};

void SetVersion(const VersionCase& c) {
  // Every case reports a 64-bit OS; OsVersionInfo never reads that flag.
  winhost::SetOsVersionInfo({.major = c.major, .minor = c.minor, .build = c.build, .platform_id = c.platform,
                             .product_type = c.product_type, .suite_mask = c.suite, .is_64bit = true});
}

TEST(OsVersionInfo, MapsVersionsToOsTypesAndNames) {
  winhost::testing::ScopedHostRoot root;
  // 4.95 on 9x lies past the last 9x key 4.90, so it is "next". 3.10 on NT lies below the first
  // key 3.51, so it is unknown.
  const VersionCase cases[] = {
      {10, 0, 19045, 2, 1, 0x100, 19, L"Windows 10"},
      {10, 0, 22000, 2, 1, 0x100, 19, L"Windows 11"},
      {10, 0, 14393, 2, 3, 0, 20, L"Windows Server 2016"},
      {10, 0, 17763, 2, 3, 0, 20, L"Windows Server 2019"},
      {10, 0, 20348, 2, 2, 0, 20, L"Windows Server 2022"},  // a domain controller is a server too
      {10, 1, 30000, 2, 1, 0, 21, L"OSWinNext"},
      {11, 0, 30000, 2, 1, 0, 21, L"OSWinNext"},
      {6, 4, 9800, 2, 1, 0, 0, L"Unknown OS"},  // between keys: unknown, not "next"
      {3, 10, 511, 2, 1, 0, 0, L"Unknown OS"},
      {6, 3, 9600, 2, 1, 0, 18, L"Windows 8.1"},
      {6, 2, 9200, 2, 3, 0, 16, L"Windows 2012"},
      {6, 1, 7601, 2, 1, 0, 14, L"Windows 7"},
      {5, 1, 2600, 2, 1, 0x200, 8, L"Windows XP Home Edition"},
      {5, 1, 2600, 2, 1, 0, 8, L"Windows XP Professional"},
      {5, 0, 2195, 2, 1, 0, 6, L""},
      {5, 0, 2195, 2, 3, 0, 7, L""},
      // Below type 6 there is no second read, so an NT 4 server keeps the workstation type.
      {4, 0, 1381, 2, 3, 0, 5, L""},
      {4, 10, 2222, 1, 0, 0, 2, L""},
      {4, 95, 3000, 1, 0, 0, 21, L"OSWinNext"},
      {10, 0, 19045, 3, 1, 0, 0, L"Unknown OS"},  // neither 9x nor NT
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " build " << c.build << " platform "
                                    << c.platform << " product " << int(c.product_type));
    SetVersion(c);
    // Each case builds a fresh object, so it reads the version just set.
    OsVersionInfo info;
    EXPECT_EQ(info.os_type, c.os_type);
    EXPECT_EQ(info.GetOsName(), c.name);
    EXPECT_EQ(info.version_info.dwBuildNumber, c.build);
  }
}

TEST(OsVersionInfo, FailedReadsKeepWhatWasKnown) {
  winhost::testing::ScopedHostRoot root;
  // A 10.0 server: the plain read gives workstation type 19, and only the extended read would move
  // it to 20.
  SetVersion({10, 0, 17763, 2, 3, 0, 0, nullptr});

  // The extended read fails: the workstation answer of the plain read stays.
  winhost::InjectFault({.operation = "RtlGetVersion", .code = static_cast<std::int32_t>(0xC0000001), .times = 1, .skip = 1});
  // The fault skips one call, so the plain read succeeds and the extended read fails, leaving 19.
  EXPECT_EQ(OsVersionInfo().os_type, 19);

  // Failing the first call leaves os_type at 0, which is below 6, so no extended read follows.
  winhost::InjectFault({.operation = "RtlGetVersion", .code = static_cast<std::int32_t>(0xC0000001), .times = 1});
  OsVersionInfo failed;
  EXPECT_EQ(failed.os_type, 0);
  EXPECT_EQ(failed.GetOsName(), L"Unknown OS");

  // Without an ntdll handle the read returns before any lookup or call.
  winhost::InjectFault({.operation = "GetModuleHandleW", .target = "ntdll.dll", .code = 126, .times = 1});
  EXPECT_EQ(OsVersionInfo().os_type, 0);
}

// The function address is kept for the process, so its absence is seen in a fresh process.
TEST(OsVersionInfoDeathTest, MissingRtlGetVersionGivesUnknown) {
  // The threadsafe style re-runs the test binary for the child, so the child's static lookups
  // start empty and see the fault.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if both the type and the build stayed 0.
  EXPECT_EXIT(
      {
        winhost::testing::ScopedHostRoot root;
        winhost::InjectFault({.operation = "GetProcAddress", .target = "RtlGetVersion", .code = 127});
        OsVersionInfo info;
        std::exit(info.os_type == 0 && info.version_info.dwBuildNumber == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace SystemHelper
