/*
 * Exercises RegKey against the host's simulated registry, with each test opening its own
 * ScopedHostRoot. The tests cover a write-read-enumerate-delete round trip with case-insensitive
 * names, binary reads and a type mismatch, and per-operation fault injection. That injection
 * checks that every throwing path carries its own message and the injected code. The last test
 * covers ownership: moved keys close exactly once and predefined roots are never closed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"
#include "winreg/reg-key.h"

namespace winreg {
namespace {

namespace w = winhost;

TEST(RegKey, WritesReadsEnumeratesAndDeletes) {
  w::testing::ScopedHostRoot root;
  {
    // The inner block closes this handle, so the values are read back through a separately opened
    // key.
    RegKey key(w::HKEY_CURRENT_USER, L"Software\\Quenmark\\Gearwise", w::KEY_ALL_ACCESS);
    key.SetStringValue(L"", L"URI:quenmark-gearwise");
    key.SetStringValue(L"URL Protocol", L"");
    key.SetDwordValue(L"installed", 1);
  }
  RegKey key;
  // Opened in lower case, and "INSTALLED" is read below, to show that key and value names match
  // regardless of case.
  key.Open(w::HKEY_CURRENT_USER, L"software\\quenmark\\gearwise", w::KEY_ALL_ACCESS);
  EXPECT_EQ(key.GetStringValue(L""), L"URI:quenmark-gearwise");
  EXPECT_EQ(key.GetStringValue(L"URL Protocol"), L"");
  EXPECT_EQ(key.GetDwordValue(L"INSTALLED"), 1u);
  DWORD size = 0;
  // A raw query checks the stored size: an empty string occupies 2 bytes, the terminator alone.
  ASSERT_EQ(w::RegQueryValueExW(key.Get(), L"URL Protocol", nullptr, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 2u);
  EXPECT_TRUE(key.ContainsValue(L"installed"));
  EXPECT_FALSE(key.ContainsValue(L"absent"));
  // Values enumerate in the order they were written, with the default value "" first.
  EXPECT_EQ(key.EnumValues(), (std::vector<std::pair<std::wstring, DWORD>>{
                                  {L"", w::REG_SZ}, {L"URL Protocol", w::REG_SZ}, {L"installed", w::REG_DWORD}}));
  key.DeleteValue(L"installed");
  EXPECT_FALSE(key.ContainsValue(L"installed"));

  RegKey software(w::HKEY_CURRENT_USER, L"Software\\Quenmark", w::KEY_ALL_ACCESS);
  software.DeleteTree(L"Gearwise");
  RegKey probe;
  // After the tree delete, opening fails with "not found", and the failed TryOpen leaves probe
  // without a key.
  EXPECT_EQ(probe.TryOpen(w::HKEY_CURRENT_USER, L"Software\\Quenmark\\Gearwise", w::KEY_READ), w::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(probe);
}

TEST(RegKey, BinaryValuesAndTypeMismatch) {
  w::testing::ScopedHostRoot root;
  RegKey key(w::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Data", w::KEY_ALL_ACCESS);
  std::vector<w::BYTE> bytes{1, 0, 2};
  // Written with the raw call because RegKey has no binary setter; the zero byte in the middle
  // must survive the read.
  ASSERT_EQ(w::RegSetValueExW(key.Get(), L"bin", 0, w::REG_BINARY, bytes.data(), 3), 0);
  EXPECT_EQ(key.GetBinaryValue(L"bin"), bytes);
  try {
    key.GetDwordValue(L"bin");
    FAIL() << "no throw";
  } catch (const RegException& e) {
    EXPECT_EQ(e.code().value(), static_cast<int>(w::ERROR_UNSUPPORTED_TYPE));
    // what() is the operation's message, ": " and the system's text for the code.
    EXPECT_EQ(std::string(e.what()),
              "Cannot get DWORD value: RegGetValueW failed.: " + w::FormatMessage(w::ERROR_UNSUPPORTED_TYPE));
  }
}

// Each failure carries the operation's message and the Windows code in the host's category.
TEST(RegKey, FailuresThrowTheMessageOfTheirOperation) {
  w::testing::ScopedHostRoot root;
  RegKey key(w::HKEY_CURRENT_USER, L"Software\\Fail", w::KEY_ALL_ACCESS);
  key.SetStringValue(L"s", L"text");
  key.SetDwordValue(L"d", 4);
  std::vector<w::BYTE> bytes{1};
  ASSERT_EQ(w::RegSetValueExW(key.Get(), L"b", 0, w::REG_BINARY, bytes.data(), 1), 0);
  // `skip` is how many matching calls succeed before the fault. With skip 1, the size query passes
  // and the second RegGetValueW fails, so the read message is expected instead of the size
  // message.
  struct Case {
    const char* operation;
    int skip;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"RegCreateKeyExW", 0, [&] { RegKey other(w::HKEY_CURRENT_USER, L"Software\\Other"); }, "RegCreateKeyExW failed."},
      {"RegOpenKeyExW", 0, [&] { RegKey().Open(w::HKEY_CURRENT_USER, L"Software\\Fail"); }, "RegOpenKeyExW failed."},
      {"RegSetValueExW", 0, [&] { key.SetStringValue(L"s", L"x"); }, "Cannot write string value: RegSetValueExW failed."},
      {"RegSetValueExW", 0, [&] { key.SetDwordValue(L"d", 1); }, "Cannot write DWORD value: RegSetValueExW failed."},
      {"RegGetValueW", 0, [&] { key.GetStringValue(L"s"); },
       "Cannot get the size of the string value: RegGetValueW failed."},
      {"RegGetValueW", 1, [&] { key.GetStringValue(L"s"); }, "Cannot get the string value: RegGetValueW failed."},
      {"RegGetValueW", 0, [&] { key.GetDwordValue(L"d"); }, "Cannot get DWORD value: RegGetValueW failed."},
      {"RegGetValueW", 0, [&] { key.GetBinaryValue(L"b"); },
       "Cannot get the size of the binary data: RegGetValueW failed."},
      {"RegGetValueW", 1, [&] { key.GetBinaryValue(L"b"); }, "Cannot get the binary data: RegGetValueW failed."},
      {"RegGetValueW", 0, [&] { key.ContainsValue(L"s"); },
       "RegGetValueW failed when checking if the current key contains the specified value."},
      {"RegQueryInfoKeyW", 0, [&] { key.EnumValues(); },
       "RegQueryInfoKeyW failed while preparing for value enumeration."},
      {"RegEnumValueW", 0, [&] { key.EnumValues(); }, "Cannot enumerate values: RegEnumValueW failed."},
      {"RegDeleteValueW", 0, [&] { key.DeleteValue(L"s"); }, "RegDeleteValueW failed."},
      {"RegDeleteTreeW", 0, [&] { key.DeleteTree(L"nothing"); }, "RegDeleteTreeW failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The fault is cleared after each case, whether or not the call threw, so it never reaches the
    // next case.
    w::InjectFault({c.operation, std::nullopt, w::ERROR_ACCESS_DENIED, 1, c.skip});
    try {
      c.call();
      ADD_FAILURE() << "no throw";
    } catch (const RegException& e) {
      EXPECT_EQ(e.code(), w::MakeErrorCode(w::ERROR_ACCESS_DENIED));
      EXPECT_EQ(std::string(e.what()), std::string(c.message) + ": " + w::FormatMessage(w::ERROR_ACCESS_DENIED));
    }
    w::ClearFaults();
  }
  // "Not found" is a failure too for a tree delete.
  EXPECT_THROW(key.DeleteTree(L"nothing"), RegException);
}

TEST(RegKey, ClosesWhatItOwnsButNeverAPredefinedRoot) {
  w::testing::ScopedHostRoot root;
  HKEY raw = nullptr;
  {
    RegKey key(w::HKEY_CURRENT_USER, L"Software\\Scope");
    raw = key.Get();
    RegKey moved(std::move(key));
    EXPECT_FALSE(key);
    EXPECT_EQ(moved.Get(), raw);
  }
  // The handle was closed when `moved` went out of scope, so closing it again reports
  // ERROR_INVALID_HANDLE. The moved-from key had nothing left to close.
  EXPECT_EQ(w::RegCloseKey(raw), static_cast<LSTATUS>(w::ERROR_INVALID_HANDLE));
  { RegKey predefined(w::HKEY_CURRENT_USER); }
  RegKey after;
  // Opening through HKEY_CURRENT_USER still succeeds after a wrapper of it was destroyed, so the
  // root was not closed.
  EXPECT_EQ(after.TryOpen(w::HKEY_CURRENT_USER, L"Software\\Scope", w::KEY_READ), 0);
}

}  // namespace
}  // namespace winreg
