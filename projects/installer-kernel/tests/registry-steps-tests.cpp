/*
 * Tests the registry steps of BaseAction against the simulated host root. CreateRegistryEntries
 * writes the uninstall entry only in the 64-bit view. The entry describes the version folder, with
 * a size that CalculateInstallDirectorySize computes in KiB rounded down. RemoveRegistryEntries
 * treats an already missing entry as done. A failed value write throws, and values written before
 * it stay. The product key under the current user, and the notifications URI scheme under classes
 * root, are each created and then removed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "common_helpers/text.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/registry-names.h"
#include "logging/testing/log-capture.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/registry.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"
#include "winreg/reg-key.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using winhost::testing::WriteTextFile;

// The product's entry under the machine Uninstall key.
constexpr const wchar_t* kEntry =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{71D45518-260C-46A3-814F-FC5156E385DF}";

class RegistryEntries : public ::testing::Test {
 protected:
  static winreg::RegKey OpenEntry(winhost::REGSAM view) {
    winreg::RegKey key;
    // Returns a default, invalid key when opening fails, so tests can check IsValid for absence.
    if (key.TryOpen(winhost::HKEY_LOCAL_MACHINE, kEntry, winhost::KEY_READ | view) != 0) return {};
    return key;
  }
  static bool KeyExists(winhost::HKEY root, const std::wstring& path) {
    winreg::RegKey key;
    return key.TryOpen(root, path, winhost::KEY_READ) == 0;
  }

  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
  ActionContext context_;
  BaseAction action_{context_};
  // The version folder that every entry and size points at.
  const fs::path version_dir_ = root_.path() / "Program Files" / "Quenmark" / "Gearwise" / "11.0.1.2";
};

TEST_F(RegistryEntries, UninstallEntryDescribesTheVersionFolderInThe64BitView) {
  WriteTextFile(version_dir_ / "Gearwise.exe", std::string(3000, 'x'));
  // 3000 + 2200 = 5200 bytes, and 5200 / 1024 = 5.08, so EstimatedSize is 5.
  WriteTextFile(version_dir_ / "data" / "drivers.db", std::string(2200, 'x'));
  action_.CreateRegistryEntries(version_dir_, "11.0.1.2");

  // Nothing is written to the 32-bit view.
  EXPECT_FALSE(OpenEntry(winhost::KEY_WOW64_32KEY).IsValid());
  const auto entry = OpenEntry(winhost::KEY_WOW64_64KEY);
  ASSERT_TRUE(entry.IsValid());
  const std::wstring folder = PathToWString(version_dir_);
  EXPECT_EQ(entry.GetStringValue(L"DisplayIcon"), folder + L"/Gearwise.exe");
  EXPECT_EQ(entry.GetStringValue(L"DisplayName"), L"Quenmark Gearwise");
  EXPECT_EQ(entry.GetStringValue(L"DisplayVersion"), L"11.0.1.2");
  EXPECT_EQ(entry.GetStringValue(L"InstallLocation"), folder);
  EXPECT_EQ(entry.GetStringValue(L"Publisher"), L"Quenmark");
  EXPECT_EQ(entry.GetStringValue(L"UninstallString"), L"\"" + folder + L"/installer.exe\" --uninstall");
  EXPECT_EQ(entry.GetDwordValue(L"EstimatedSize"), 5u);  // 5200 bytes

  EXPECT_TRUE(action_.RemoveRegistryEntries());
  EXPECT_FALSE(OpenEntry(winhost::KEY_WOW64_64KEY).IsValid());
  // A second removal finds nothing and still returns true.
  EXPECT_TRUE(action_.RemoveRegistryEntries());  // nothing left to remove: no error
  EXPECT_FALSE(log_.Contains("error:"));
}

TEST_F(RegistryEntries, EstimatedSizeCountsFilesInKiBRoundedDown) {
  struct Row {
    const char* case_name;
    std::uintmax_t top, nested;
    std::uint64_t kib;
  };
  // 1023 bytes gives 0 KiB and 1024 gives 1. In the nested row, 1000 + 1048 = 2048 bytes gives 2,
  // so files in subfolders count.
  for (const Row& row : {Row{"1023 bytes", 1023, 0, 0}, Row{"1024 bytes", 1024, 0, 1}, Row{"nested", 1000, 1048, 2}}) {
    fs::remove_all(version_dir_);
    // A zero size writes no file. In the first two rows, "sub" is never created.
    if (row.top) WriteTextFile(version_dir_ / "a", std::string(row.top, 'x'));
    if (row.nested) WriteTextFile(version_dir_ / "sub" / "b", std::string(row.nested, 'x'));
    EXPECT_EQ(action_.CalculateInstallDirectorySize(version_dir_), row.kib) << row.case_name;
  }
  // A missing folder yields 0 rather than an error.
  EXPECT_EQ(action_.CalculateInstallDirectorySize(version_dir_ / "missing"), 0u);
}

TEST_F(RegistryEntries, FailedWriteOfTheUninstallEntryFailsTheStepAndKeepsEarlierValues) {
  fs::create_directories(version_dir_);
  // The fault lets some RegSetValueExW calls through before failing, so the entry is left partly
  // written.
  winhost::InjectFault({"RegSetValueExW", std::nullopt, winhost::ERROR_ACCESS_DENIED, 1, 3});
  try {
    action_.CreateRegistryEntries(version_dir_, "11.0.1.2");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Failed to create registry entries");
  }
  EXPECT_TRUE(log_.Contains("error: failed to create registry entries. error=Cannot write string value: RegSetValueExW failed."));
  const auto entry = OpenEntry(winhost::KEY_WOW64_64KEY);
  // Values come in a fixed order. DisplayVersion, written before the failure, stays;
  // InstallLocation and EstimatedSize, due after it, never appear.
  EXPECT_TRUE(entry.ContainsValue(L"DisplayVersion"));
  EXPECT_FALSE(entry.ContainsValue(L"InstallLocation"));
  EXPECT_FALSE(entry.ContainsValue(L"EstimatedSize"));
}

TEST_F(RegistryEntries, ProductKeyIsCreatedOnceAndRemoved) {
  action_.CreateApplicationInstalledRegistryKey();
  // The first call logs the missing record, its creation and its update, in that order.
  EXPECT_TRUE(log_.Contains("debug: installation registry record not found. creating. path=Software\\Quenmark\\Gearwise\n"
                            "debug: installation registry record created\n"
                            "debug: installation registry record updated\n"));
  log_.Clear();
  action_.CreateApplicationInstalledRegistryKey();
  // The second call finds the key, so it logs no creation and only the update.
  EXPECT_FALSE(log_.Contains("creat"));
  EXPECT_TRUE(log_.Has("debug: installation registry record updated"));
  winreg::RegKey key;
  ASSERT_EQ(key.TryOpen(winhost::HKEY_CURRENT_USER, GetProductRegistryKeyPath(), winhost::KEY_READ), 0);
  EXPECT_EQ(key.GetDwordValue(L"installed"), 1u);

  action_.DeleteApplicationInstalledRegistryKey();
  EXPECT_FALSE(KeyExists(winhost::HKEY_CURRENT_USER, GetProductRegistryKeyPath()));
  action_.DeleteApplicationInstalledRegistryKey();
  // Unlike the uninstall entry, deleting an absent product key logs an error.
  EXPECT_TRUE(log_.Contains("error: failed to delete application installed registry key. error=RegDeleteTreeW failed."));
}

TEST_F(RegistryEntries, UriSchemeOpensTheApplicationAndIsRemoved) {
  action_.CreateNotificationsUriSchemeRegistryEntries(version_dir_);
  winreg::RegKey scheme, command;
  ASSERT_EQ(scheme.TryOpen(winhost::HKEY_CLASSES_ROOT, L"quenmark-gearwise", winhost::KEY_READ), 0);
  // The scheme key's default value.
  EXPECT_EQ(scheme.GetStringValue(L""), L"URI:quenmark-gearwise");
  winhost::DWORD size = 0;
  // The query gives only the size of the "URL Protocol" value as REG_SZ. 2 bytes is one wide
  // terminator, so the value is the empty string.
  ASSERT_EQ(winhost::RegGetValueW(scheme.Get(), nullptr, L"URL Protocol", winhost::RRF_RT_REG_SZ, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 2u);
  ASSERT_EQ(command.TryOpen(scheme.Get(), L"shell\\open\\command", winhost::KEY_READ), 0);
  // The command quotes the program path and passes the URI, itself quoted, as %1.
  EXPECT_EQ(command.GetStringValue(L""),
            L"\"" + PathToWString(version_dir_) + L"/Gearwise.exe\" --notifications-url-protocol=\"%1\"");

  EXPECT_TRUE(action_.RemoveNotificationsUriSchemeRegistryEntries());
  EXPECT_FALSE(KeyExists(winhost::HKEY_CLASSES_ROOT, L"quenmark-gearwise"));
  // Gone already is done: nothing is left for a later removal.
  EXPECT_TRUE(action_.RemoveNotificationsUriSchemeRegistryEntries());
  EXPECT_FALSE(log_.Contains("error:"));
}

}  // namespace
}  // namespace InstallerKernel
