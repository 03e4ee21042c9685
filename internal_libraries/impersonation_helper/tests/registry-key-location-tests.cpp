/*
 * Tests RegistryKeyLocation against a host registry that holds the same key in the process user's
 * hive, in another user's hive and classes, and in the machine classes. The tests check that an
 * impersonated thread sees that user's values and that missing keys give nothing, with no log line
 * or exception. They also check that the 32-bit view flag is honoured and that failing to open a
 * user root throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include "impersonation_helper/impersonation-scope.h"
#include "impersonation_helper/registry-key-location.h"
#include "logging/testing/log-capture.h"
#include "winhost/faults.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/tokens.h"

namespace {

using winhost::HKEY_CLASSES_ROOT;
using winhost::HKEY_CURRENT_USER;
using winhost::HKEY_LOCAL_MACHINE;
using winhost::KEY_READ;

constexpr winhost::REGSAM kRead32 = 0x20219;

// Writes the Who value that Read returns, telling which copy of a key was reached.
void Write(winhost::HKEY root, const std::wstring& path, const std::wstring& value, winhost::REGSAM view = 0) {
  winreg::RegKey(root, path, KEY_READ | winhost::KEY_WRITE | view).SetStringValue(L"Who", value);
}

// Writes into a user's own hive and classes, as that user.
void WriteAsUser(const std::wstring& user, const std::wstring& path, const std::wstring& value) {
  // Impersonation is set directly on the host rather than through a session, so
  // OpenCurrentUserRoot opens that user's hive; it is cleared again so the test starts
  // unimpersonated.
  winhost::SetThreadImpersonation(user);
  Write(OpenCurrentUserRoot(KEY_READ | winhost::KEY_WRITE).Get(), path, value);
  winhost::SetThreadImpersonation(std::nullopt);
}

std::optional<std::wstring> Read(const RegistryKeyLocation& location) {
  auto key = location.Open();
  if (!key) return std::nullopt;
  return key->GetStringValue(L"Who");
}

class RegistryKeyLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winhost::AddUserAccount({.name = L"alice", .sid = L"S-1-5-21-1-2-3-1002",
                             .elevation_type = winhost::TokenElevationTypeFull});
    winhost::SetSessions({{0, winhost::WTSDisconnected, L""}, {2, winhost::WTSActive, L"alice"}});
    WriteAsUser(L"bob", L"Software\\Quenmark\\Gearwise", L"bob");
    WriteAsUser(L"alice", L"Software\\Quenmark\\Gearwise", L"alice");
    Write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\quenmark-gearwise", L"machine");
    // Under that user's own Software\Classes, so her classes root yields this value rather than
    // the machine's.
    WriteAsUser(L"alice", L"Software\\Classes\\quenmark-gearwise", L"alice classes");
  }

  winhost::testing::ScopedHostRoot root;
  Logging::testing::LogCapture log;
};

TEST_F(RegistryKeyLocationTest, ImpersonatedThreadReadsTheDesktopUsersHivesNotTheProcessUsers) {
  const RegistryKeyLocation user_key{HKEY_CURRENT_USER, L"Software\\Quenmark\\Gearwise", KEY_READ};
  const RegistryKeyLocation classes_key{HKEY_CLASSES_ROOT, L"quenmark-gearwise", KEY_READ};
  EXPECT_EQ(Read(user_key), L"bob");
  // With no impersonation, HKEY_CLASSES_ROOT is used as it is and shows the machine's value, since
  // the process user wrote no classes key.
  EXPECT_EQ(Read(classes_key), L"machine");
  {
    ImpersonationScope scope(2);
    EXPECT_EQ(Read(user_key), L"alice");
    EXPECT_EQ(Read(classes_key), L"alice classes");
  }
  // After the scope reverts, the process user's hive is read again.
  EXPECT_EQ(Read(user_key), L"bob");
}

TEST_F(RegistryKeyLocationTest, MissingKeyIsEmptyWithoutLogOrException) {
  EXPECT_FALSE(RegistryKeyLocation({HKEY_CURRENT_USER, L"Software\\Nothing", KEY_READ}).Open());
  EXPECT_FALSE(RegistryKeyLocation({HKEY_CLASSES_ROOT, L"nothing", KEY_READ}).Open());
  // A missing key is a non-present MachineRead, which Open turns into nothing without logging.
  EXPECT_TRUE(log.Lines().empty());
}

// 0x20219 is KEY_READ with KEY_WOW64_32KEY: the 32-bit view, whatever its name suggests.
TEST_F(RegistryKeyLocationTest, ReadAccessFlagReachesThe32BitView) {
  Write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark\\Only64", L"64", winhost::KEY_WOW64_64KEY);
  Write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark\\Only32", L"32", winhost::KEY_WOW64_32KEY);
  // Written only in the 64-bit view, so the 32-bit read does not find it.
  EXPECT_FALSE(RegistryKeyLocation({HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark\\Only64", kRead32}).Open());
  EXPECT_EQ(Read({HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark\\Only32", kRead32}), L"32");
}

TEST_F(RegistryKeyLocationTest, UserRootsThatCannotBeOpenedThrow) {
  winhost::InjectFault({.operation = "RegOpenCurrentUser", .code = 5, .times = 1});
  try {
    RegistryKeyLocation{HKEY_CURRENT_USER, L"Software", KEY_READ}.Open();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to open current user for impersonated thread. error=5");
  }

  // Kept for the rest of the test, so the classes root must come from an impersonation token.
  ImpersonationScope scope(2);
  const RegistryKeyLocation classes_key{HKEY_CLASSES_ROOT, L"quenmark-gearwise", KEY_READ};
  const std::pair<const char*, const char*> failures[] = {
      {"OpenThreadToken", "failed to open thread token"},
      {"RegOpenUserClassesRoot", "failed to open impersonated HKCR"},
  };
  for (const auto& [operation, text] : failures) {
    // Each fault fails its call once, so only the open it targets throws.
    winhost::InjectFault({.operation = operation, .code = 5, .times = 1});
    try {
      classes_key.Open();
      ADD_FAILURE() << "no exception for " << operation;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), 5);
      EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
    }
  }
}

}  // namespace
