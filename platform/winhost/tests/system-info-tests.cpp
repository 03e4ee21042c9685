/*
 * Checks the computer and user name calls and the version queries against values placed in the
 * profile, an impersonated user and a stored version record, including how each call reports sizes
 * and errors for its own buffer protocol.
 */
#include <gtest/gtest.h>

#include "winhost/errors.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/system-info.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

TEST(SystemInfo, NameCallsFollowTheTwoCallProtocolWithTheirOwnErrorsAndSizes) {
  testing::ScopedHostRoot root;
  SetProfileValue("computer_name", "WORKPC");
  SetThreadImpersonation(L"alice");

  // The measuring call reports 7, the six letters of "WORKPC" plus the NUL, with
  // ERROR_BUFFER_OVERFLOW. The successful call then returns the length without the NUL.
  DWORD size = 0;
  EXPECT_EQ(GetComputerNameW(nullptr, &size), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 7u);
  std::wstring buffer(size, L'#');
  EXPECT_EQ(GetComputerNameW(buffer.data(), &size), TRUE);
  EXPECT_EQ(buffer, std::wstring(L"WORKPC\0", 7));
  EXPECT_EQ(size, 6u);  // without the NUL

  size = 3;
  // GetUserNameW fails with ERROR_INSUFFICIENT_BUFFER instead and counts the NUL in both calls:
  // "alice" gives 6 each time.
  EXPECT_EQ(GetUserNameW(buffer.data(), &size), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(GetUserNameW(buffer.data(), &size), TRUE);
  EXPECT_EQ(buffer.substr(0, 6), std::wstring(L"alice\0", 6));
  EXPECT_EQ(size, 6u);  // with the NUL
  // The impersonation is cleared so that it does not leak into later tests on this thread.
  SetThreadImpersonation(std::nullopt);
}

TEST(SystemInfo, PlainVersionRecordLeavesProductTypeAndSuiteUntouched) {
  testing::ScopedHostRoot root;
  SetOsVersionInfo({.major = 10, .minor = 0, .build = 17763, .platform_id = 2, .product_type = 3,
                    .suite_mask = 0x110, .is_64bit = false});
  OSVERSIONINFOEXW info{};
  // Only the base structure's size is given, so the extended fields must stay as they were, and
  // the 0xEE sentinel proves they do.
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  info.wProductType = 0xEE;
  ASSERT_EQ(RtlGetVersion(&info), STATUS_SUCCESS);
  EXPECT_EQ(info.dwBuildNumber, 17763u);
  EXPECT_EQ(info.wProductType, 0xEE);

  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  ASSERT_EQ(RtlGetVersion(&info), STATUS_SUCCESS);
  EXPECT_EQ(info.wProductType, 3);
  EXPECT_EQ(info.wSuiteMask, 0x110);

  // 12 bytes matches neither structure size and is rejected.
  info.dwOSVersionInfoSize = 12;
  EXPECT_EQ(RtlGetVersion(&info), STATUS_INVALID_PARAMETER);

  // Set to TRUE beforehand so that FALSE shows the call actually wrote the value.
  BOOL wow64 = TRUE;
  ASSERT_EQ(IsWow64Process(GetCurrentProcess(), &wow64), TRUE);
  EXPECT_EQ(wow64, FALSE);
}

}  // namespace
}  // namespace winhost
