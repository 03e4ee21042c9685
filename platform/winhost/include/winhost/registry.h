#pragma once
// The registry, kept in the host database and seen as a 32-bit process on the profile's Windows
// sees it: per-user hives under HKU\<SID>, the 32-bit and 64-bit views of HKLM\SOFTWARE, and
// HKEY_CLASSES_ROOT as the user's classes over the machine's.
//
// Text conventions: names are wide text compared without regard to case (their case is kept);
// value data is the bytes Windows stores, so string data is UTF-16LE with its terminator
// (RegStringBytes makes it). Name lengths and name buffers count wchar_t.
//
// Fault injection: every function below consults winhost::TakeFault with its own name as the
// operation and the key path as the target: "HKLM\SOFTWARE\WOW6432Node\Quenmark" (after the
// view is applied), "HKU\<SID>\Software\...", and "HKCR\<sub-key>" for classes keys. One injected
// 234 (ERROR_MORE_DATA) on a read still reports the size the data needs.
#include <cstdint>
#include <string>
#include <vector>

#include "winhost/files.h"
#include "winhost/types.h"

namespace winhost {

inline HKEY PredefinedKey(std::uint32_t value) { return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(value)); }
inline const HKEY HKEY_CLASSES_ROOT = PredefinedKey(0x80000000);
inline const HKEY HKEY_CURRENT_USER = PredefinedKey(0x80000001);
inline const HKEY HKEY_LOCAL_MACHINE = PredefinedKey(0x80000002);
inline const HKEY HKEY_USERS = PredefinedKey(0x80000003);
inline const HKEY HKEY_PERFORMANCE_DATA = PredefinedKey(0x80000004);
inline const HKEY HKEY_CURRENT_CONFIG = PredefinedKey(0x80000005);
inline const HKEY HKEY_CURRENT_USER_LOCAL_SETTINGS = PredefinedKey(0x80000007);
inline const HKEY HKEY_PERFORMANCE_TEXT = PredefinedKey(0x80000050);
inline const HKEY HKEY_PERFORMANCE_NLSTEXT = PredefinedKey(0x80000060);

// True for the predefined roots above, which RegCloseKey never closes.
bool IsPredefinedKey(HKEY key);

// Access rights and view flags.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
// KEY_READ and KEY_WRITE include READ_CONTROL (0x20000).
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// RegGetValueW type restrictions and options. REG_EXPAND_SZ text is read expanded and reported as
// REG_SZ (so RRF_RT_REG_SZ accepts it) unless RRF_NOEXPAND asks for it as stored.
constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
constexpr DWORD RRF_RT_DWORD = RRF_RT_REG_BINARY | RRF_RT_REG_DWORD;
constexpr DWORD RRF_RT_QWORD = RRF_RT_REG_BINARY | RRF_RT_REG_QWORD;
constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
constexpr DWORD RRF_NOEXPAND = 0x10000000;
constexpr DWORD RRF_ZEROONFAILURE = 0x20000000;

// RegCreateKeyExW dispositions.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key: 0, 2 missing, 6 bad handle, 1018 below a key deleted since it was opened.
// An empty or null sub-key gives a new handle to the same key. A key opened below an open key
// stays below it (no view redirection).
//
// Reads of values (RegGetValueW without a sub-key, RegQueryValueExW, RegEnumValueW,
// RegQueryInfoKeyW) through a key opened without KEY_QUERY_VALUE answer 5; anything done through
// a key deleted since it was opened answers 1018 (ERROR_KEY_DELETED).
LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* sub_key, DWORD options, REGSAM access, HKEY* result);

// Opens or creates a key and its missing parents: 0, or 5 when creating below a key opened
// without KEY_CREATE_SUB_KEY, 1018 below a deleted key. Class, options and security are ignored.
LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* sub_key, DWORD reserved, wchar_t* class_name, DWORD options,
                        REGSAM access, const void* security, HKEY* result, DWORD* disposition);

// Closes an opened key; predefined roots are left alone (0). 6 for an unknown handle.
LSTATUS RegCloseKey(HKEY key);

// Stores `size` bytes of `data` as given: 0, 5 without KEY_SET_VALUE, 87 unknown type.
LSTATUS RegSetValueExW(HKEY key, const wchar_t* value_name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);

// Reads a value of `key` or of its `sub_key`: 0; 2 missing key or value; 1630 a type outside
// `flags`; 234 when `data` is too small (the needed size in *size); 87 for flags without a type,
// or restricted to REG_EXPAND_SZ without RRF_NOEXPAND. Null `data` asks the size.
LSTATUS RegGetValueW(HKEY key, const wchar_t* sub_key, const wchar_t* value_name, DWORD flags, DWORD* type,
                     void* data, DWORD* size);

// Reads a value of any type, as stored: 0, 2, 234 as above.
LSTATUS RegQueryValueExW(HKEY key, const wchar_t* value_name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);

// Counts and longest names and data of a key; any pointer may be null.
LSTATUS RegQueryInfoKeyW(HKEY key, wchar_t* class_name, DWORD* class_length, DWORD* reserved, DWORD* sub_keys,
                         DWORD* max_sub_key_length, DWORD* max_class_length, DWORD* values,
                         DWORD* max_value_name_length, DWORD* max_value_length, DWORD* security_descriptor,
                         FILETIME* last_write_time);

// The index-th value (in the order written) or sub-key (in order of their names): 0, 259 past
// the end, 234 when the name buffer is too small.
LSTATUS RegEnumValueW(HKEY key, DWORD index, wchar_t* value_name, DWORD* value_name_length, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* data_size);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* name_length, DWORD* reserved,
                      wchar_t* class_name, DWORD* class_length, FILETIME* last_write_time);

// 0, 2 missing, 5 without KEY_SET_VALUE.
LSTATUS RegDeleteValueW(HKEY key, const wchar_t* value_name);

// Deletes a key without sub-keys (5 when it has some); `view` is KEY_WOW64_32KEY or KEY_WOW64_64KEY.
LSTATUS RegDeleteKeyExW(HKEY key, const wchar_t* sub_key, REGSAM view, DWORD reserved);

// Deletes `sub_key` with everything below it; a null or empty sub-key empties `key` itself
// (its sub-keys and values) and keeps it. 0 or 2 missing.
LSTATUS RegDeleteTreeW(HKEY key, const wchar_t* sub_key);

// Deletes a key with everything below it: 0 or 2 missing.
LSTATUS SHDeleteKeyW(HKEY key, const wchar_t* sub_key);

// The hive of the account the calling thread acts for (its impersonated user, else the process
// account). HKEY_CURRENT_USER itself always means the process account's hive.
LSTATUS RegOpenCurrentUser(REGSAM access, HKEY* result);

// HKEY_CLASSES_ROOT as the token's user sees it (winhost/tokens.h); 6 for a bad token.
LSTATUS RegOpenUserClassesRoot(HANDLE token, DWORD options, REGSAM access, HKEY* result);
// The same for a named user.
LSTATUS RegOpenUserClassesRoot(const std::wstring& user, DWORD options, REGSAM access, HKEY* result);

// REG_SZ / REG_EXPAND_SZ data of a text: UTF-16LE with the terminator, (n + 1) * 2 bytes.
std::vector<BYTE> RegStringBytes(const std::wstring& text);
// REG_MULTI_SZ data: each text with its terminator, then one more terminator.
std::vector<BYTE> RegMultiStringBytes(const std::vector<std::wstring>& texts);
// The text of string data, cut at the first terminator.
std::wstring RegStringFromBytes(const BYTE* data, std::size_t size);
std::vector<std::wstring> RegMultiStringFromBytes(const BYTE* data, std::size_t size);

}  // namespace winhost
