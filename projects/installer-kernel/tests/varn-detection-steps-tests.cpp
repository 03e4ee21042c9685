/*
 * Tests how a previous installation is detected and its registry data collected. IsMigrationNeeded
 * reads the process command line through a Cmd built after the test sets it, and checks the 32-bit
 * view of the uninstall key. GetVarnRegistryData gathers the product key under HKEY_CURRENT_USER
 * and the uninstall key under HKEY_LOCAL_MACHINE into JSON, next to a machine id. The fixture
 * works in a ScopedHostRoot and restores the command line when each test ends.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "installer-kernel/base-action.h"
#include "installer-kernel/cmd.h"
#include "installer-kernel/migration-helper.h"
#include "logging/testing/log-capture.h"
#include "modules_common/unique-user-id.h"
#include "winhost/environment.h"
#include "winhost/faults.h"
#include "winhost/registry.h"
#include "winhost/testing/scoped-host-root.h"
#include "winreg/reg-exception.h"
#include "winreg/reg-key.h"

namespace InstallerKernel {
namespace {

using nlohmann::json;

// Write access is opened in a fixed registry view, since the uninstall key is looked up in the
// 32-bit view only.
constexpr winhost::REGSAM k32BitWrite = winhost::KEY_WRITE | winhost::KEY_WOW64_32KEY;
constexpr winhost::REGSAM k64BitWrite = winhost::KEY_WRITE | winhost::KEY_WOW64_64KEY;

// The value is written as raw typed bytes, so types without a RegKey setter can be stored; 0 is
// success. ASSERT_EQ in a void helper returns only from the helper, not from the test.
void SetValue(winreg::RegKey& key, const std::wstring& name, winhost::DWORD type, const std::vector<winhost::BYTE>& data) {
  ASSERT_EQ(winhost::RegSetValueExW(key.Get(), name.c_str(), 0, type, data.data(), static_cast<winhost::DWORD>(data.size())),
            0);
}

class VarnDetection : public ::testing::Test {
 protected:
  // MigrationNeeded replaces the command line, so it is put back for whatever runs later.
  ~VarnDetection() override { winhost::SetCommandLineW(previous_command_line_); }

  bool MigrationNeeded(const std::wstring& arguments) {
    winhost::SetCommandLineW(L"setup.exe " + arguments);
    // Cmd is made after the command line is set, so it sees these arguments.
    return IsMigrationNeeded(std::make_shared<Cmd>());
  }

  // This is declared first so it captures the line before any test changes it.
  const std::wstring previous_command_line_ = winhost::GetCommandLineW();
  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
  ActionContext context_;
  BaseAction action_{context_};
};

// The rows build on each other, because keys persist within the test. With no key, or with the key
// in the 64-bit view only, migration is never needed. Once the 32-bit key exists, an interactive
// run or "--silent --migrate" needs it, but "--silent" alone does not.
TEST_F(VarnDetection, OnlyThe32BitUninstallKeyMakesARunMigrate) {
  struct Row {
    const char* machine;
    bool interactive, silent, silent_migrate;
  };
  const auto uninstall_key = GetVarnGwUninstallKeyPath();
  for (const Row& row : {Row{"absent", false, false, false}, Row{"64-bit only", false, false, false},
                         Row{"32-bit", true, false, true}}) {
    const std::string machine = row.machine;
    // The temporary RegKey creates the key and closes it at the end of the statement.
    if (machine == "64-bit only") winreg::RegKey(winhost::HKEY_LOCAL_MACHINE, uninstall_key, k64BitWrite);
    if (machine == "32-bit") winreg::RegKey(winhost::HKEY_LOCAL_MACHINE, uninstall_key, k32BitWrite);
    EXPECT_EQ(MigrationNeeded(L""), row.interactive) << machine;
    EXPECT_EQ(MigrationNeeded(L"--silent"), row.silent) << machine;
    EXPECT_EQ(MigrationNeeded(L"--silent --migrate"), row.silent_migrate) << machine;
  }
}

TEST_F(VarnDetection, RegistryDataCopiesTextNumbersAndBytesOfBothKeys) {
  {
    winreg::RegKey product(winhost::HKEY_CURRENT_USER, GetVarnGwRegistryKeyPath(), winhost::KEY_WRITE);
    product.SetStringValue(L"URLParams2", L"cmp=summer&src=varn");
    product.SetStringValue(L"", L"default");
    product.SetDwordValue(L"Launches", 0xFFFFFFFF);
    SetValue(product, L"Empty", winhost::REG_BINARY, {});
    SetValue(product, L"Bytes", winhost::REG_BINARY, {0x01, 0xFF, 0x00});
    SetValue(product, L"List", winhost::REG_MULTI_SZ, winhost::RegMultiStringBytes({L"a", L"b"}));
    SetValue(product, L"Expand", winhost::REG_EXPAND_SZ, winhost::RegStringBytes(L"%TEMP%"));
    winreg::RegKey uninstall(winhost::HKEY_LOCAL_MACHINE, GetVarnGwUninstallKeyPath(), k32BitWrite);
    uninstall.SetStringValue(L"DisplayVersion", L"4.2");
  }

  // Text and DWORD values become strings and unsigned numbers: 0xFFFFFFFF gives 4294967295, not
  // -1. Binary values become byte arrays, and an empty one becomes []. The unnamed default value
  // keeps the key "".
  const json expected = {
      {"machine_id", ModulesCommon::UniqueUserId::Get()},
      {"product",
       {{"URLParams2", "cmp=summer&src=varn"},
        {"", "default"},
        {"Launches", 4294967295u},
        {"Empty", json::array()},
        {"Bytes", {1, 255, 0}}}},
      {"uninstall", {{"DisplayVersion", "4.2"}}},
  };
  EXPECT_EQ(action_.GetVarnRegistryData(), expected);
  // The REG_MULTI_SZ (7) and REG_EXPAND_SZ (2) values are logged with their type number and left
  // out of the JSON.
  EXPECT_EQ(log_.Count("error: unsupported value type="), 2);
  EXPECT_TRUE(log_.Has("error: unsupported value type=7"));
  EXPECT_TRUE(log_.Has("error: unsupported value type=2"));
}

// A missing key is left out of the JSON. A key that exists but holds no values is present as null,
// not as an empty object.
TEST_F(VarnDetection, MissingKeysAreLeftOutAndEmptyOnesAreNull) {
  json data = action_.GetVarnRegistryData();
  EXPECT_FALSE(data.contains("product"));
  EXPECT_FALSE(data.contains("uninstall"));
  EXPECT_FALSE(data.at("machine_id").get<std::string>().empty());

  winreg::RegKey(winhost::HKEY_CURRENT_USER, GetVarnGwRegistryKeyPath(), winhost::KEY_WRITE);
  data = action_.GetVarnRegistryData();
  ASSERT_TRUE(data.contains("product"));
  EXPECT_TRUE(data["product"].is_null());
}

TEST_F(VarnDetection, GrowingBinaryValueIsReadAgainAndReadFailuresThrow) {
  {
    winreg::RegKey product(winhost::HKEY_CURRENT_USER, GetVarnGwRegistryKeyPath(), winhost::KEY_WRITE);
    SetValue(product, L"Bytes", winhost::REG_BINARY, {7, 8});
  }
  // The first RegGetValueW reports ERROR_MORE_DATA, as if the value had grown. The reader reads
  // again and still returns both bytes.
  winhost::InjectFault({"RegGetValueW", std::nullopt, winhost::ERROR_MORE_DATA, 1, 1});
  EXPECT_EQ(action_.GetVarnRegistryData()["product"], json({{"Bytes", {7, 8}}}));

  // A denied enumeration is not swallowed. It throws RegException carrying the Win32 code, with a
  // message that begins with the failing call.
  winhost::InjectFault({"RegEnumValueW", std::nullopt, winhost::ERROR_ACCESS_DENIED, 1});
  try {
    action_.GetVarnRegistryData();
    FAIL() << "no exception";
  } catch (const winreg::RegException& error) {
    EXPECT_EQ(error.code().value(), winhost::ERROR_ACCESS_DENIED);
    EXPECT_EQ(std::string(error.what()).rfind("Cannot enumerate values: RegEnumValueW failed.", 0), 0u);
  }
}

}  // namespace
}  // namespace InstallerKernel
