/*
 * Checks the host's registry calls under a scoped host root: the 32- and 64-bit views of the
 * machine's SOFTWARE key, names matched without case, value types and their bytes, RegGetValueW's
 * filters and expansion, rights and deleted keys, counts and enumeration order, deletion, the
 * merged classes root, the current user under impersonation, predefined handles, injected faults,
 * and two processes writing at once. Key owns one HKEY; SetString creates a key and writes a
 * REG_SZ; GetString reads one back by a size query and a read, turning any failure into "#<code>"
 * so each check compares a single string.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/registry.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/tokens.h"
#include "winhost/handles.h"

namespace winhost {
namespace {

// Small helpers over the raw calls: every key here is closed by the caller's scope.
class Key {
 public:
  // Starts empty; out() lends the slot to an open or create call, and the destructor closes only a
  // key that call filled in.
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // Not copyable, so no handle is closed twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Creates or opens sub below root with the given rights and view, then writes text as REG_SZ;
// returns the first failing status, or 0.
LSTATUS SetString(HKEY root, const wchar_t* sub, REGSAM access, const wchar_t* name, const std::wstring& text) {
  Key key;
  auto status = RegCreateKeyExW(root, sub, 0, nullptr, 0, access, nullptr, key.out(), nullptr);
  if (status) return status;
  // UTF-16 bytes with the terminator, so even the empty text writes 2 bytes.
  auto bytes = RegStringBytes(text);
  return RegSetValueExW(key.get(), name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// The text of a REG_SZ value, or the failure code as "#<code>".
std::wstring GetString(HKEY root, const wchar_t* sub, REGSAM access, const wchar_t* name) {
  Key key;
  if (auto status = RegOpenKeyExW(root, sub, 0, access, key.out())) return L"#" + std::to_wstring(status);
  // A null buffer makes this first call report only the size in bytes.
  DWORD size = 0;
  if (auto status = RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size)) {
    return L"#" + std::to_wstring(status);
  }
  std::vector<BYTE> data(size);
  // size comes back as the bytes written, which RegStringFromBytes turns into text.
  if (auto status = RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, data.data(), &size)) {
    return L"#" + std::to_wstring(status);
  }
  return RegStringFromBytes(data.data(), size);
}

TEST(Registry, ThirtyTwoBitViewIsTheWow6432NodeOfSoftware) {
  testing::ScopedHostRoot root;
  // Read and write rights plus an explicit view flag, so each access picks the 32- or 64-bit side.
  const REGSAM view32 = KEY_READ | KEY_WRITE | KEY_WOW64_32KEY;
  const REGSAM view64 = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;
  // Written through the 32-bit view, the value lands under WOW6432Node of SOFTWARE.
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", view32, L"Id", L"thirty-two"), 0);

  // The 64-bit SOFTWARE has no such key, so the open fails.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", view64, L"Id"), L"#2");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Quenmark", view64, L"Id"), L"thirty-two");
  // Naming WOW6432Node in the 32-bit view, in other case, reaches the same key rather than one
  // nested twice.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\Quenmark", view32, L"Id"), L"thirty-two");
  // With no view flag the default view is the 32-bit one.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", KEY_READ, L"Id"), L"thirty-two");
  // 0x20219 is KEY_READ | KEY_WOW64_32KEY: the 32-bit view, whatever some texts call it.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", 0x20219, L"Id"), L"thirty-two");

  // The 64-bit write makes a separate key; the 32-bit value stays as it was.
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", view64, L"Id", L"sixty-four"), 0);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", view64, L"Id"), L"sixty-four");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", 0x20219, L"Id"), L"thirty-two");

  // Classes and the user's hive are shared between the views.
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\x-demo", view32, L"", L"shared"), 0);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\x-demo", view64, L""), L"shared");
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\Quenmark", view32, L"Id", L"user"), 0);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, L"Software\\Quenmark", view64, L"Id"), L"user");
}

TEST(Registry, KeyBelowAnOpenKeyStaysBelowIt) {
  testing::ScopedHostRoot root;
  Key software64;
  // The 64-bit view is fixed on this handle.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, software64.out()), 0);
  // A sub-key reached from it with no view flag stays in the 64-bit view.
  ASSERT_EQ(SetString(software64.get(), L"Quenmark", KEY_ALL_ACCESS, L"v", L"native"), 0);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", KEY_READ | KEY_WOW64_64KEY, L"v"), L"native");
  // The default 32-bit view does not see it.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", KEY_READ, L"v"), L"#2");
}

TEST(Registry, ThirtyTwoBitWindowsHasOneView) {
  testing::ScopedHostRoot root;
  auto os = GetOsVersionInfo();
  // Reports the machine as 32-bit for this root, which leaves one view for both flags.
  os.is_64bit = false;
  SetOsVersionInfo(os);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", KEY_WRITE | KEY_WOW64_32KEY, L"Id", L"one"), 0);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quenmark", KEY_READ | KEY_WOW64_64KEY, L"Id"), L"one");
  // No WOW6432Node is made, so that path does not exist.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Quenmark", KEY_READ, L"Id"), L"#2");
}

TEST(Registry, NamesMatchWithoutRegardToCaseAndKeepTheirCase) {
  testing::ScopedHostRoot root;
  // The first write fixes the case kept for the key and value names.
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\Quen Mark Gearwise", KEY_WRITE, L"URLParams2", L"a=1"), 0);
  // Every part of the path and the value name is given in other case and still matches.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, L"SOFTWARE\\quen mark GEARWISE", KEY_READ, L"urlparams2"), L"a=1");
  // Same key and value in upper case: replaces the text and renames nothing.
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"software\\QUEN MARK GEARWISE", KEY_WRITE, L"URLPARAMS2", L"b=2"), 0);

  Key software;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, software.out()), 0);
  wchar_t name[64];
  DWORD length = 64;
  // The key is expected at index 1 of Software's sub-keys, named with the case of its first
  // creation.
  ASSERT_EQ(RegEnumKeyExW(software.get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::wstring(name, length), L"Quen Mark Gearwise");

  Key product;
  ASSERT_EQ(RegOpenKeyExW(software.get(), L"quen mark gearwise", 0, KEY_READ, product.out()), 0);
  length = 64;
  DWORD type = 0;
  ASSERT_EQ(RegEnumValueW(product.get(), 0, name, &length, nullptr, &type, nullptr, nullptr), 0);
  EXPECT_EQ(std::wstring(name, length), L"URLParams2");
  EXPECT_EQ(type, REG_SZ);
  length = 64;
  // Only one value exists, so the upper-case write replaced it rather than adding a second.
  EXPECT_EQ(RegEnumValueW(product.get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(GetString(product.get(), nullptr, KEY_READ, L"UrlParams2"), L"b=2");
}

TEST(Registry, ValueTypesKeepTheBytesWindowsStores) {
  testing::ScopedHostRoot root;
  Key key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Types", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.out(), nullptr),
            0);
  auto empty = RegStringBytes(L"");
  ASSERT_EQ(empty.size(), 2u);  // "URL Protocol" "" is two bytes
  // Stored little-endian: 0x01020304 reads back as bytes 4, 3, 2, 1, and the QWORD likewise as 8
  // down to 1.
  DWORD dword = 0x01020304;
  QWORD qword = 0x0102030405060708ull;
  std::vector<BYTE> binary{0, 0xFF, 7};
  // Two strings, one with non-ASCII letters, in the REG_MULTI_SZ byte form.
  auto multi = RegMultiStringBytes({L"a", L"\u00e9t\u00e9"});
  auto expand = RegStringBytes(L"%TEMP%\\x");
  struct Case {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
    // The RRF_RT_ filter that lets RegGetValueW return this type; the expandable one also needs
    // RRF_NOEXPAND to come back as stored.
    DWORD flag;
  } cases[] = {
      {L"URL Protocol", REG_SZ, empty, RRF_RT_REG_SZ},
      {L"Text", REG_SZ, RegStringBytes(L"Gear\u00e9"), RRF_RT_REG_SZ},
      {L"Expand", REG_EXPAND_SZ, expand, RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND},
      {L"Binary", REG_BINARY, binary, RRF_RT_REG_BINARY},
      {L"Dword", REG_DWORD, {4, 3, 2, 1}, RRF_RT_REG_DWORD},
      {L"Multi", REG_MULTI_SZ, multi, RRF_RT_REG_MULTI_SZ},
      {L"Qword", REG_QWORD, {8, 7, 6, 5, 4, 3, 2, 1}, RRF_RT_REG_QWORD},
  };
  // DWORD and QWORD are written from the integers, not from the case bytes, so reading them back
  // checks the byte order.
  ASSERT_EQ(RegSetValueExW(key.get(), L"Dword", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dword), 4), 0);
  ASSERT_EQ(RegSetValueExW(key.get(), L"Qword", 0, REG_QWORD, reinterpret_cast<BYTE*>(&qword), 8), 0);
  for (const auto& c : cases) {
    if (c.type != REG_DWORD && c.type != REG_QWORD) {
      ASSERT_EQ(RegSetValueExW(key.get(), c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())), 0);
    }
  }
  // Five characters plus the terminator, with the accented letter one UTF-16 unit: 6 × 2 = 12
  // bytes.
  EXPECT_EQ(RegStringBytes(L"Gear\u00e9").size(), 12u);
  for (const auto& c : cases) {
    // Narrows each wide character of the ASCII name to a char for the trace label.
    SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
    std::vector<BYTE> read(64);
    DWORD size = 64, type = 0;
    ASSERT_EQ(RegGetValueW(key.get(), nullptr, c.name, c.flag, &type, read.data(), &size), 0);
    // size is now the bytes written, so read holds exactly the value.
    read.resize(size);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(read, c.data);
    size = 64;
    // With no buffer, RegQueryValueExW reports the stored size, which must equal the bytes
    // written.
    ASSERT_EQ(RegQueryValueExW(key.get(), c.name, nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(size, c.data.size());
  }
  EXPECT_EQ(RegMultiStringFromBytes(multi.data(), multi.size()), (std::vector<std::wstring>{L"a", L"\u00e9t\u00e9"}));
  // The same data through the RRF_RT_DWORD / RRF_RT_ANY restrictions.
  DWORD read_dword = 0, size = 4;
  // RRF_RT_DWORD allows a 4-byte read straight into the DWORD.
  ASSERT_EQ(RegGetValueW(key.get(), nullptr, L"Dword", RRF_RT_DWORD, nullptr, &read_dword, &size), 0);
  EXPECT_EQ(read_dword, dword);
  size = 0;
  // RRF_RT_ANY with no buffer still reports the QWORD's 8 bytes.
  EXPECT_EQ(RegGetValueW(key.get(), nullptr, L"Qword", RRF_RT_ANY, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 8u);
}

TEST(Registry, GetValueReportsMissingWrongTypeAndShortBuffer) {
  testing::ScopedHostRoot root;
  // Written with no view flag, so it goes to the 32-bit view, which the WOW6432Node read below
  // relies on.
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Sweepora", KEY_WRITE, L"InstallLocation", L"C:\\S"), 0);
  Key key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Sweepora", 0, KEY_READ, key.out()), 0);
  DWORD size = 0;
  // A missing value is reported as not found even under RRF_RT_ANY.
  EXPECT_EQ(RegGetValueW(key.get(), nullptr, L"Nothing", RRF_RT_ANY, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // The value exists but is REG_SZ, which the DWORD filter excludes.
  EXPECT_EQ(RegGetValueW(key.get(), nullptr, L"InstallLocation", RRF_RT_REG_DWORD, nullptr, nullptr, &size),
            ERROR_UNSUPPORTED_TYPE);
  BYTE small[4];
  size = sizeof small;
  // C:\S is 4 characters plus the terminator, 5 UTF-16 units, so the 4-byte buffer is short and
  // size becomes the 10 needed.
  EXPECT_EQ(RegGetValueW(key.get(), nullptr, L"InstallLocation", RRF_RT_REG_SZ, nullptr, small, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  // Through a sub-key of a root, with the root's default (32-bit) view.
  size = 0;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Sweepora", L"InstallLocation", RRF_RT_REG_SZ,
                         nullptr, nullptr, &size),
            0);
  // A missing sub-key fails the same way as a missing value.
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Missing", L"x", RRF_RT_ANY, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
}

// REG_EXPAND_SZ through RegGetValueW: expanded and reported as REG_SZ unless RRF_NOEXPAND asks
// for it as stored; restricting to REG_EXPAND_SZ alone needs RRF_NOEXPAND.
TEST(Registry, GetValueExpandsExpandableTextAsWindowsDoes) {
  testing::ScopedHostRoot root;
  ::setenv("GW_REGISTRY_TEST_FOLDER", "C:\\Data", 1);
  Key key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Q", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(),
                            nullptr),
            0);
  // A set variable, an unset one and a lone % sign; expansion replaces only the first and keeps
  // the rest as written.
  auto stored = RegStringBytes(L"%GW_REGISTRY_TEST_FOLDER%\\x %NOT_SET_ANYWHERE% 100%");
  ASSERT_EQ(RegSetValueExW(key.get(), L"Path", 0, REG_EXPAND_SZ, stored.data(), static_cast<DWORD>(stored.size())), 0);

  // Each flag combination with its expected status, type and text; e.g. RRF_RT_REG_SZ turns the
  // stored text into C:\Data\x %NOT_SET_ANYWHERE% 100%.
  const struct {
    DWORD flags;
    LSTATUS status;
    DWORD type;
    std::wstring text;
  } cases[] = {
      {RRF_RT_REG_SZ, 0, REG_SZ, L"C:\\Data\\x %NOT_SET_ANYWHERE% 100%"},
      {RRF_RT_ANY, 0, REG_SZ, L"C:\\Data\\x %NOT_SET_ANYWHERE% 100%"},
      {RRF_RT_REG_SZ | RRF_NOEXPAND, ERROR_UNSUPPORTED_TYPE, 0, L""},
      {RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, 0, REG_EXPAND_SZ, L"%GW_REGISTRY_TEST_FOLDER%\\x %NOT_SET_ANYWHERE% 100%"},
      {RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0, L""},
      {RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0, L""},
      {RRF_NOEXPAND, ERROR_INVALID_PARAMETER, 0, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    DWORD size = 0, type = 0;
    // Size query first; a refused flag combination stops here.
    const auto status = RegGetValueW(key.get(), nullptr, L"Path", c.flags, &type, nullptr, &size);
    EXPECT_EQ(status, c.status);
    if (status) continue;
    std::vector<BYTE> data(size);
    ASSERT_EQ(RegGetValueW(key.get(), nullptr, L"Path", c.flags, &type, data.data(), &size), 0);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(RegStringFromBytes(data.data(), size), c.text);
    // Bytes include the terminator: the expanded text is 33 characters, so 68 bytes.
    EXPECT_EQ(size, (c.text.size() + 1) * 2);
  }
  // RegQueryValueExW gives what is stored.
  DWORD type = 0, size = 0;
  // RegQueryValueExW applies no expansion, so type and size are those stored.
  ASSERT_EQ(RegQueryValueExW(key.get(), L"Path", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(size, stored.size());
  ::unsetenv("GW_REGISTRY_TEST_FOLDER");
}

// Reads through a key opened without KEY_QUERY_VALUE answer 5; through a deleted key 1018.
TEST(Registry, ReadsNeedQueryRightsAndALiveKey) {
  testing::ScopedHostRoot root;
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\Q", KEY_WRITE, L"v", L"1"), 0);
  Key write_only;
  // Can set values but not read them.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Q", 0, KEY_SET_VALUE, write_only.out()), 0);
  Key live;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Q", 0, KEY_READ, live.out()), 0);
  Key doomed;
  // Still open when its key is deleted below, to see what a handle to a deleted key answers.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Q", 0, KEY_ALL_ACCESS, doomed.out()), 0);

  // Four reads with each status kept, so one comparison checks them all.
  auto reads = [](HKEY key) {
    std::vector<LSTATUS> answers;
    DWORD size = 0, values = 0;
    answers.push_back(RegGetValueW(key, nullptr, L"v", RRF_RT_REG_SZ, nullptr, nullptr, &size));
    answers.push_back(RegQueryValueExW(key, L"v", nullptr, nullptr, nullptr, &size));
    wchar_t name[8];
    DWORD length = 8;
    answers.push_back(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    answers.push_back(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                       nullptr, nullptr, nullptr));
    return answers;
  };
  EXPECT_EQ(reads(write_only.get()), std::vector<LSTATUS>(4, ERROR_ACCESS_DENIED));
  EXPECT_EQ(reads(live.get()), std::vector<LSTATUS>(4, ERROR_SUCCESS));
  // A sub-key read through RegGetValueW opens that key with its own query right.
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\Q\\Sub", KEY_WRITE, L"w", L"2"), 0);
  DWORD size = 0;
  EXPECT_EQ(RegGetValueW(write_only.get(), L"Sub", L"w", RRF_RT_REG_SZ, nullptr, nullptr, &size), 0);

  // Deletes the key while doomed still holds it.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Q"), 0);
  constexpr auto kKeyDeleted = static_cast<LSTATUS>(ERROR_KEY_DELETED);
  // Every read, and each call below, through the stale handle answers ERROR_KEY_DELETED.
  EXPECT_EQ(reads(doomed.get()), std::vector<LSTATUS>(4, kKeyDeleted));
  EXPECT_EQ(RegGetValueW(doomed.get(), L"Sub", L"w", RRF_RT_REG_SZ, nullptr, nullptr, &size), kKeyDeleted);
  wchar_t name[8];
  DWORD length = 8;
  EXPECT_EQ(RegEnumKeyExW(doomed.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), kKeyDeleted);
  HKEY child = nullptr;
  EXPECT_EQ(RegOpenKeyExW(doomed.get(), L"Sub", 0, KEY_READ, &child), kKeyDeleted);
  EXPECT_EQ(RegCreateKeyExW(doomed.get(), L"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            kKeyDeleted);
  auto bytes = RegStringBytes(L"3");
  EXPECT_EQ(RegSetValueExW(doomed.get(), L"v", 0, REG_SZ, bytes.data(), 4), kKeyDeleted);
  EXPECT_EQ(RegDeleteValueW(doomed.get(), L"v"), kKeyDeleted);
  // The host's FormatMessage takes just the code and returns its text.
  EXPECT_EQ(FormatMessage(kKeyDeleted),
            "Illegal operation attempted on a registry key that has been marked for deletion.");
}

TEST(Registry, QueryInfoAndEnumerationCountValuesAndSubKeys) {
  testing::ScopedHostRoot root;
  // Three sub-keys of R, one with a child of its own, each holding a default value.
  for (const wchar_t* sub : {L"Software\\R\\b", L"Software\\R\\A", L"Software\\R\\c\\deep"}) {
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, sub, KEY_WRITE, L"", L"x"), 0);
  }
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\R", KEY_WRITE, L"second", L"1"), 0);
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\R", KEY_WRITE, L"longest-name", L"12345"), 0);
  Key key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\R", 0, KEY_READ, key.out()), 0);
  DWORD sub_keys = 0, longest_key = 0, values = 0, longest_name = 0, longest_data = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &sub_keys, &longest_key, nullptr, &values,
                             &longest_name, &longest_data, nullptr, nullptr),
            0);
  // Only direct children count, so deep is left out.
  EXPECT_EQ(sub_keys, 3u);
  // Each sub-key name is one character.
  EXPECT_EQ(longest_key, 1u);
  // R's own values are only second and longest-name; the default values belong to the sub-keys.
  EXPECT_EQ(values, 2u);
  // longest-name has 12 characters.
  EXPECT_EQ(longest_name, 12u);
  // 12345 is 5 characters plus the terminator: 6 UTF-16 units, 12 bytes.
  EXPECT_EQ(longest_data, 12u);

  std::vector<std::wstring> names;
  wchar_t name[8];
  for (DWORD i = 0;; ++i) {
    // Reset each round because each call overwrites length with the name's length.
    DWORD length = 8;
    auto status = RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, 0);
    names.emplace_back(name, length);
  }
  // Sorted without regard to case: A before b before c.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"b", L"c"}));
  DWORD length = 8;  // "longest-name" does not fit
  // Values keep the order they were written in, so index 1 is longest-name rather than second.
  EXPECT_EQ(RegEnumValueW(key.get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
}

TEST(Registry, DeletingValuesKeysAndTrees) {
  testing::ScopedHostRoot root;
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise\\Sub", KEY_WRITE, L"v", L"1"), 0);
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise", KEY_WRITE, L"w", L"1"), 0);
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise2", KEY_WRITE, L"w", L"keep"), 0);
  {
    Key key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise", 0, KEY_ALL_ACCESS, key.out()), 0);
    // Value names match without case; a second delete finds nothing.
    EXPECT_EQ(RegDeleteValueW(key.get(), L"W"), 0);
    EXPECT_EQ(RegDeleteValueW(key.get(), L"W"), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(RegDeleteKeyExW(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise", KEY_WOW64_64KEY, 0),
            ERROR_ACCESS_DENIED);  // it has a sub-key
  // Removes the key with its sub-key and values, the path matched without case.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"software\\telmoor\\gearwise"), 0);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise\\Sub", KEY_READ, L"v"), L"#2");
  // A sibling whose name starts with the deleted key's name survives.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise2", KEY_READ, L"w"), L"keep");

  // SHDeleteKeyW takes the 32-bit view by default, like the 32-bit process it serves.
  const REGSAM view64 = KEY_WRITE | KEY_WOW64_64KEY;
  const wchar_t* uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sweepora_is1";
  // Each view of the uninstall entry gets its own key holding its own x.
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, uninstall, KEY_WRITE, L"x", L"32"), 0);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, uninstall, view64, L"x", L"64"), 0);
  EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, uninstall), 0);
  EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, uninstall), ERROR_FILE_NOT_FOUND);
  // Only the 32-bit key was deleted; the 64-bit one keeps its value.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, uninstall, KEY_READ | KEY_WOW64_64KEY, L"x"), L"64");

  // An empty sub-key empties the key and keeps it.
  Key run;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Run", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, run.out(),
                            nullptr),
            0);
  ASSERT_EQ(SetString(run.get(), L"child", KEY_WRITE, L"a", L"b"), 0);
  // A null sub-key deletes the children and values of run itself but keeps run open and existing.
  EXPECT_EQ(RegDeleteTreeW(run.get(), nullptr), 0);
  // Starts at 9 so the check proves the call wrote 0.
  DWORD sub_keys = 9;
  EXPECT_EQ(RegQueryInfoKeyW(run.get(), nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(sub_keys, 0u);
}

TEST(Registry, ClassesRootShowsTheUsersClassesOverTheMachines) {
  testing::ScopedHostRoot root;
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\quenmark-gearwise", KEY_WRITE, L"", L"machine"), 0);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\quenmark-gearwise", KEY_WRITE, L"Only", L"m"), 0);
  // With only the machine's part present, HKCR shows it.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, L"quenmark-gearwise", KEY_READ, L""), L"machine");
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\Classes\\quenmark-gearwise", KEY_WRITE, L"", L"user"), 0);
  // Once the user has the same key, the user's default value wins.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, L"quenmark-gearwise", KEY_READ, L""), L"user");
  // Values found only in the machine part still show through the merged key.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, L"quenmark-gearwise", KEY_READ, L"Only"), L"m");

  // A write through HKCR goes where the key is: the user's part here.
  ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, L"quenmark-gearwise", KEY_WRITE, L"URL Protocol", L""), 0);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, L"Software\\Classes\\quenmark-gearwise", KEY_READ, L"URL Protocol"), L"");
  // A new key goes to the machine's part.
  ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, L"new-scheme\\shell\\open\\command", KEY_WRITE, L"", L"cmd"), 0);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\new-scheme\\shell\\open\\command", KEY_READ, L""),
            L"cmd");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, L"Software\\Classes\\new-scheme", KEY_READ, L""), L"#2");

  // Deleting through HKCR removes both parts.
  Key classes;
  // An empty sub-key opens the HKCR root itself.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"", 0, KEY_WRITE | KEY_WOW64_64KEY, classes.out()), 0);
  // Upper case still matches; both the user and the machine keys go.
  EXPECT_EQ(RegDeleteTreeW(classes.get(), L"QUENMARK-GEARWISE"), 0);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, L"quenmark-gearwise", KEY_READ, L""), L"#2");
  // A second delete finds neither part.
  EXPECT_EQ(RegDeleteTreeW(classes.get(), L"quenmark-gearwise"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, CurrentUserFollowsTheProcessAndTheThreadIdentity) {
  testing::ScopedHostRoot root;
  // Adds a second account; its SID names its hive under HKEY_USERS.
  AddUserAccount({L"alice", L"S-1-5-21-1-2-3-1002", L"PC1", 2});
  // Without impersonation, HKEY_CURRENT_USER is the process's own user.
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\Who", KEY_WRITE, L"", L"bob"), 0);
  ASSERT_EQ(SetString(HKEY_USERS, L"S-1-5-21-1-2-3-1002\\Software\\Who", KEY_WRITE, L"", L"alice"), 0);
  ASSERT_EQ(SetString(HKEY_USERS, L"S-1-5-21-1-2-3-1002\\Software\\Classes\\x-who", KEY_WRITE, L"", L"alice"), 0);

  // Impersonation on this thread only: RegOpenCurrentUser follows it, the predefined
  // HKEY_CURRENT_USER does not.
  SetThreadImpersonation(L"alice");
  Key user;
  ASSERT_EQ(RegOpenCurrentUser(KEY_READ, user.out()), 0);
  EXPECT_EQ(GetString(user.get(), L"Software\\Who", KEY_READ, L""), L"alice");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, L"Software\\Who", KEY_READ, L""), L"bob");
  HANDLE token = nullptr;
  // OpenAsSelf TRUE opens the thread's impersonation token, whose user's classes
  // RegOpenUserClassesRoot then opens.
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  Key classes;
  ASSERT_EQ(RegOpenUserClassesRoot(token, 0, KEY_READ, classes.out()), 0);
  CloseHandle(token);
  EXPECT_EQ(GetString(classes.get(), L"x-who", KEY_READ, L""), L"alice");
  // The predefined HKCR still merges the process user's classes, where x-who does not exist.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, L"x-who", KEY_READ, L""), L"#2");
  // Ends impersonation, so RegOpenCurrentUser gives the process's user again.
  SetThreadImpersonation(std::nullopt);

  Key own;
  ASSERT_EQ(RegOpenCurrentUser(KEY_READ, own.out()), 0);
  EXPECT_EQ(GetString(own.get(), L"Software\\Who", KEY_READ, L""), L"bob");
}

TEST(Registry, HandlesRightsAndPredefinedRoots) {
  testing::ScopedHostRoot root;
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, L"Software\\Q", KEY_WRITE, L"v", L"1"), 0);
  Key read_only;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Q", 0, KEY_READ, read_only.out()), 0);
  auto bytes = RegStringBytes(L"2");
  // A KEY_READ handle refuses value writes, value deletes and new sub-keys, each with access
  // denied.
  EXPECT_EQ(RegSetValueExW(read_only.get(), L"v", 0, REG_SZ, bytes.data(), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(read_only.get(), L"v"), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(read_only.get(), L"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);

  // Not null, to show that a failed open sets the out handle to null.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Nope", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // Closing a predefined root succeeds and leaves it usable, as the read after the loop shows.
  for (HKEY predefined : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                          HKEY_CURRENT_CONFIG, HKEY_PERFORMANCE_TEXT}) {
    EXPECT_EQ(RegCloseKey(predefined), 0);
  }
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, L"Software\\Q", KEY_READ, L"v"), L"1");

  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Q", 0, KEY_READ, &opened), 0);
  EXPECT_EQ(RegCloseKey(opened), 0);
  // The handle is gone after the first close, so the second reports an invalid handle.
  EXPECT_EQ(RegCloseKey(opened), ERROR_INVALID_HANDLE);
}

TEST(Registry, InjectedFaultsHitTheNamedOperationAndKey) {
  testing::ScopedHostRoot root;
  const wchar_t* entry = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{X}";
  // The third value write into the 64-bit uninstall entry fails; the two before it stay.
  InjectFault({"RegSetValueExW", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{x}", 5, 1, 2});
  Key key;
  // Opened in the 64-bit view, so its path has no WOW6432Node and matches the fault's HKLM target,
  // whose {x} differs only in case.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry, 0, nullptr, 0, KEY_READ | KEY_WRITE | KEY_WOW64_64KEY,
                            nullptr, key.out(), nullptr),
            0);
  auto bytes = RegStringBytes(L"v");
  std::vector<LSTATUS> results;
  for (const wchar_t* name : {L"a", L"b", L"c", L"d"}) {
    // 4 bytes: v and its terminator.
    results.push_back(RegSetValueExW(key.get(), name, 0, REG_SZ, bytes.data(), 4));
  }
  EXPECT_EQ(results, (std::vector<LSTATUS>{0, 0, 5, 0}));

  // Hits the next key creation at that HKCR key once, so the first SetString fails and the second
  // succeeds.
  InjectFault({"RegCreateKeyExW", "HKCR\\quenmark-gearwise", 5, 1});
  EXPECT_EQ(SetString(HKEY_CLASSES_ROOT, L"quenmark-gearwise", KEY_WRITE, L"", L"x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetString(HKEY_CLASSES_ROOT, L"quenmark-gearwise", KEY_WRITE, L"", L"x"), 0);

  // One 234 between the size query and the read still names the size.
  InjectFault({"RegGetValueW", std::nullopt, ERROR_MORE_DATA, 1});
  std::vector<BYTE> buffer(64);
  DWORD size = 64;
  // The injected error still sets size to what the value needs: v plus terminator, 4 bytes.
  EXPECT_EQ(RegGetValueW(key.get(), nullptr, L"a", RRF_RT_REG_SZ, nullptr, buffer.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  size = 64;
  // The fault was spent, so this read succeeds.
  EXPECT_EQ(RegGetValueW(key.get(), nullptr, L"a", RRF_RT_REG_SZ, nullptr, buffer.data(), &size), 0);

  // One fault per operation, on any key, each failing that operation's next call with 5.
  for (const char* operation : {"RegOpenCurrentUser", "RegOpenUserClassesRoot", "RegQueryInfoKeyW",
                                "RegEnumValueW", "RegDeleteTreeW", "SHDeleteKeyW"}) {
    InjectFault({operation, std::nullopt, 5, 1});
  }
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenCurrentUser(KEY_READ, &out), 5);
  EXPECT_EQ(RegOpenUserClassesRoot(L"bob", 0, KEY_READ, &out), 5);
  EXPECT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            5);
  wchar_t name[8];
  DWORD length = 8;
  EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), 5);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software"), 5);
  EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, entry), 5);
}

// Two processes writing into one key at once: every value of both arrives.
TEST(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  testing::ScopedHostRoot root;
  // Each write runs the host's command-line tool against this root.
  std::string tool = std::string(WINHOST_TOOL) + " --root '" + root.path().string() + "' reg set ";
  // A subshell of 20 writes named prefix1 to prefix20, each a REG_DWORD of its number; a failing
  // write prints FAIL, so empty output means none failed.
  auto writer = [&](const std::string& prefix) {
    return "(for i in $(seq 1 20); do " + tool + "'HKLM\\SOFTWARE\\Race\\Sub' " + prefix +
           "$i REG_DWORD $i || echo FAIL; done)";
  };
  // Both writers run in the background at once; wait returns when both have ended.
  auto result = testing::RunCommand(writer("a") + " & " + writer("b") + " & wait");
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");

  Key key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Race\\Sub", 0, KEY_READ, key.out()), 0);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr),
            0);
  // 20 names from each writer, all distinct, give 40 values.
  EXPECT_EQ(values, 40u);
}

}  // namespace
}  // namespace winhost
