/*
 * Checks the names and the WOW64 answer against the winhost test host, whose profile gives the
 * computer PC1, the user bob and a 64-bit OS. The names carry the two trailing NULs that
 * GetApiString keeps. A failure injected at each Windows call gives an empty name or false.
 */
#include <gtest/gtest.h>

#include "system_helper/system-info.h"
#include "winhost/faults.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"

namespace SystemHelper::SystemInfo {
namespace {

TEST(SystemInfo, NamesKeepTheirTwoTrailingNuls) {
  winhost::testing::ScopedHostRoot root;
  EXPECT_EQ(GetPcName(), std::wstring(L"PC1\0\0", 5));
  EXPECT_EQ(GetPcUserName(), std::wstring(L"bob\0\0", 5));
  // The user name follows the thread's impersonation: "carol" is five letters plus two NULs, seven
  // characters in all.
  winhost::SetThreadImpersonation(L"carol");
  EXPECT_EQ(GetPcUserName(), std::wstring(L"carol\0\0", 7));
  winhost::SetThreadImpersonation(std::nullopt);
}

TEST(SystemInfo, NameThatCannotBeReadIsEmpty) {
  winhost::testing::ScopedHostRoot root;
  // Code 5 is not the too-small error, so the size call answers 0 and the name comes back empty.
  winhost::InjectFault({.operation = "GetComputerNameW", .code = 5, .times = 1});
  EXPECT_EQ(GetPcName(), L"");
  winhost::InjectFault({.operation = "GetUserNameW", .code = 5, .times = 1});
  EXPECT_EQ(GetPcUserName(), L"");

  int calls = 0;
  // A first call that answers 0 stops GetApiString before any second call.
  EXPECT_EQ(GetApiString([&](wchar_t*, winhost::DWORD*) -> winhost::DWORD { return ++calls, 0; }), L"");
  EXPECT_EQ(calls, 1);
}

TEST(SystemInfo, IsWow64OnlyForA64BitOsAndAWorkingCall) {
  winhost::testing::ScopedHostRoot root;
  EXPECT_TRUE(IsWow64());

  // Each rule fails a different step of IsWow64 once, and every one of them turns the answer to
  // false.
  const winhost::FaultRule faults[] = {
      {.operation = "IsWow64Process", .code = 5, .times = 1},
      {.operation = "GetProcAddress", .target = "IsWow64Process", .code = 127, .times = 1},
      {.operation = "GetModuleHandleW", .target = "kernel32", .code = 126, .times = 1},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.operation);
    winhost::InjectFault(fault);
    EXPECT_FALSE(IsWow64());
  }

  // On a 32-bit OS the call itself succeeds but reports no WOW64.
  auto os = winhost::GetOsVersionInfo();
  os.is_64bit = false;
  winhost::SetOsVersionInfo(os);
  EXPECT_FALSE(IsWow64());
}

}  // namespace
}  // namespace SystemHelper::SystemInfo
