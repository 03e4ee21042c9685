/*
 * Emulates the Win32 registry calls on top of the host's key store. Every open key is a KeyObject
 * that names one store path, or for a classes key a user path over a machine path. Reads go to the
 * first layer that has the data, while listings merge the layers. Predefined roots are rebuilt on
 * each call, and other handles are copied out of the handle table. Each call consults the fault
 * hook before it touches the store, and any std::exception thrown by the store becomes a registry
 * I/O failure. The string-to-byte helpers at the end build and parse little-endian UTF-16 registry
 * data.
 */
#include "winhost/registry.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "registry-store.h"
#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/text.h"
#include "winhost/tokens.h"

namespace winhost {
namespace {

using registry::KeyPath;
using registry::StoredValue;

constexpr LSTATUS kKeyDeleted = ERROR_KEY_DELETED;
constexpr LSTATUS kRegistryIoFailed = ERROR_REGISTRY_IO_FAILED;

// An open key: one layer for an ordinary key; for a classes key the user's layer over the
// machine's. `redirectable` marks HKLM itself, below which the view decides the path.
struct KeyObject : HandleObject {
  // Layers are searched in order, so the first one shadows the rest; a new key is created only in
  // the last layer.
  std::vector<KeyPath> layers;
  // Holds "HKCR\..." for classes keys, and otherwise the display path of the first layer,
  // including any WOW6432Node that redirection put in.
  std::wstring logical;  // the fault target
  // Predefined roots keep full access; keys made by Below carry the access the caller asked for.
  REGSAM access = KEY_ALL_ACCESS;
  // Below clears this for any non-empty sub-key, so a path that has already been redirected is
  // never redirected a second time when opened further down.
  bool redirectable = false;
};

std::wstring FaultTarget(const KeyObject& key) { return key.logical; }

// Any code that TakeFault returns for this operation and target becomes the call's result; nullopt
// means the call goes ahead.
std::optional<LSTATUS> RegistryFault(const char* operation, const std::wstring& target, const CallDetail& detail = {}) {
  if (auto code = TakeFault(operation, ToUtf8(target), detail)) return static_cast<LSTATUS>(*code);
  return std::nullopt;
}

std::wstring Join(const KeyPath& path) { return FromUtf8(registry::DisplayPath(path)); }

// Empty elements are dropped, so "\\A\\\\B\\" gives {A, B}. A null or empty sub-key gives an empty
// path, which names the base key itself.
KeyPath SplitKeyPath(const wchar_t* sub_key) {
  KeyPath parts;
  if (!sub_key) return parts;
  std::wstring current;
  for (const wchar_t* p = sub_key; *p; ++p) {
    if (*p == L'\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

KeyPath Concat(KeyPath base, const KeyPath& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

std::wstring UserSid(const std::wstring& user) {
  if (auto account = FindUserAccount(user)) return account->sid;
  return L".DEFAULT";  // Windows answers with the default hive when a user's own is not loaded
}

// Creates Software\Classes, and through it any missing hive key, whenever it is absent. This lets
// the hive and the user's classes layer be found as existing keys.
KeyPath UserHive(const std::wstring& user) {
  KeyPath hive{L"HKU", UserSid(user)};
  KeyPath classes = Concat(hive, {L"Software", L"Classes"});
  if (!registry::KeyExists(classes)) registry::CreateKey(classes);
  return hive;
}

// The user's layer comes first, so a user's class entries shadow the machine's.
KeyObject ClassesRoot(const std::wstring& user) {
  KeyObject root;
  root.layers = {Concat(UserHive(user), {L"Software", L"Classes"}), {L"HKLM", L"SOFTWARE", L"Classes"}};
  root.logical = L"HKCR";
  return root;
}

// What a predefined root stands for; nullopt for roots the host does not keep.
std::optional<KeyObject> Predefined(HKEY key) {
  KeyObject root;
  if (key == HKEY_LOCAL_MACHINE) {
    root.layers = {{L"HKLM"}};
    root.redirectable = true;
  } else if (key == HKEY_USERS) {
    root.layers = {{L"HKU"}};
  } else if (key == HKEY_CURRENT_USER) {
    // HKCU resolves through the process account, whereas RegOpenCurrentUser uses the thread's
    // user.
    root.layers = {UserHive(GetProcessAccountName())};
  } else if (key == HKEY_CLASSES_ROOT) {
    return ClassesRoot(GetProcessAccountName());
  } else {
    return std::nullopt;
  }
  root.logical = Join(root.layers.front());
  return root;
}

// A handle that is neither one of the kept predefined roots nor a KeyObject in the handle table
// gives nullopt, which callers answer with ERROR_INVALID_HANDLE.
std::optional<KeyObject> Base(HKEY key) {
  if (IsPredefinedKey(key)) return Predefined(key);
  if (auto object = LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key))) return *object;
  return std::nullopt;
}

// HKLM\SOFTWARE as a 32-bit process sees it in the 32-bit view: its WOW6432Node, except the
// shared Classes and an explicit WOW6432Node path.
KeyPath ApplyView(KeyPath path, REGSAM access) {
  // Only HKLM paths reach this function, since only the HKLM root is redirectable. On a 64-bit OS,
  // {HKLM, SOFTWARE, Foo} opened without KEY_WOW64_64KEY becomes {HKLM, SOFTWARE, WOW6432Node,
  // Foo}.
  if ((access & KEY_WOW64_64KEY) || path.size() < 2 || FoldCase(path[1]) != L"SOFTWARE") return path;
  if (!GetOsVersionInfo().is_64bit) return path;
  if (path.size() > 2 && (FoldCase(path[2]) == L"CLASSES" || FoldCase(path[2]) == L"WOW6432NODE")) return path;
  path.insert(path.begin() + 2, L"WOW6432Node");
  return path;
}

// The key named by `sub_key` below `base`, not yet looked up.
KeyObject Below(const KeyObject& base, const wchar_t* sub_key, REGSAM access) {
  KeyObject target;
  auto sub = SplitKeyPath(sub_key);
  for (const auto& layer : base.layers) {
    auto path = Concat(layer, sub);
    // The sub-path is appended to every layer, and the view is applied only when the base is HKLM
    // itself.
    target.layers.push_back(base.redirectable ? ApplyView(path, access) : path);
  }
  // For example, HKCR plus ".txt" gives "HKCR\.txt", while a single-layer key is named after its
  // real store path.
  target.logical = base.layers.size() > 1 ? (sub.empty() ? base.logical : base.logical + L"\\" + Join(sub))
                                          : Join(target.layers.front());
  target.redirectable = base.redirectable && sub.empty();
  target.access = access;
  return target;
}

// A layered key counts as present if any one of its layers exists.
bool Exists(const KeyObject& key) {
  return std::any_of(key.layers.begin(), key.layers.end(), [](const KeyPath& p) { return registry::KeyExists(p); });
}

std::optional<StoredValue> FindValue(const KeyObject& key, const std::wstring& name) {
  for (const auto& layer : key.layers) {
    if (auto value = registry::GetValue(layer, name)) return value;
  }
  return std::nullopt;
}

// Gives the first layer's values in write order, then each later layer's values whose case-folded
// name has not already been seen.
std::vector<StoredValue> AllValues(const KeyObject& key) {
  std::vector<StoredValue> values;
  std::vector<std::wstring> seen;
  for (const auto& layer : key.layers) {
    for (auto& value : registry::ListValues(layer)) {
      auto folded = FoldCase(value.name);
      if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
      seen.push_back(folded);
      values.push_back(std::move(value));
    }
  }
  return values;
}

// emplace keeps the first spelling it meets, so the user layer's spelling wins. The map also
// removes duplicates and sorts by folded name, which is what gives RegEnumKeyExW its index order.
std::vector<std::wstring> AllSubKeys(const KeyObject& key) {
  std::map<std::wstring, std::wstring> by_folded;
  for (const auto& layer : key.layers) {
    for (auto& name : registry::ListSubKeys(layer)) by_folded.emplace(FoldCase(name), name);
  }
  std::vector<std::wstring> names;
  for (auto& [folded, name] : by_folded) names.push_back(std::move(name));
  return names;
}

// The handle owns its own copy of the object; Base hands back a further copy, so callers never
// change what the handle holds.
HKEY NewHandle(KeyObject key) {
  return reinterpret_cast<HKEY>(RegisterHandle(std::make_shared<KeyObject>(std::move(key))));
}

// A null value name means the default value, which is stored under the empty name.
std::wstring NameOf(const wchar_t* name) { return name ? std::wstring(name) : std::wstring(); }

// Host failures (a database that cannot be reached) surface as a registry I/O failure.
template <typename F>
LSTATUS Guarded(F&& body) {
  try {
    return body();
  } catch (const std::exception&) {
    return kRegistryIoFailed;
  }
}

// Example: a REG_DWORD value read with only RRF_RT_REG_SZ gives false, which RegGetValueW answers
// with ERROR_UNSUPPORTED_TYPE. Types outside the switch pass only when every RRF_RT bit is set.
bool TypeAllowed(DWORD type, DWORD flags) {
  DWORD bit = 0;
  switch (type) {
    case REG_NONE: bit = RRF_RT_REG_NONE; break;
    case REG_SZ: bit = RRF_RT_REG_SZ; break;
    case REG_EXPAND_SZ: bit = RRF_RT_REG_EXPAND_SZ; break;
    case REG_BINARY: bit = RRF_RT_REG_BINARY; break;
    case REG_DWORD: bit = RRF_RT_REG_DWORD; break;
    case REG_MULTI_SZ: bit = RRF_RT_REG_MULTI_SZ; break;
    case REG_QWORD: bit = RRF_RT_REG_QWORD; break;
    default: return (flags & RRF_RT_ANY) == RRF_RT_ANY;
  }
  return (flags & bit) != 0;
}

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// RegGetValueW hands strings back terminated even when they were stored without the terminator;
// a multi-string ends with an empty string as well.
std::vector<BYTE> Terminated(std::vector<BYTE> data, DWORD type) {
  // An odd byte count is first padded with one byte. Then whole zero units are appended until the
  // data ends in one zero unit, or two for REG_MULTI_SZ. Example: the REG_MULTI_SZ bytes 41 00 00
  // 00 end in only one zero unit, so they grow to 41 00 00 00 00 00. An empty REG_SZ becomes 00
  // 00.
  if (!IsString(type)) return data;
  if (data.size() % 2) data.push_back(0);
  auto zero_unit = [&](std::size_t from_end) {
    auto at = data.size() - 2 * from_end;
    return data.size() >= 2 * from_end && data[at] == 0 && data[at + 1] == 0;
  };
  std::size_t units = type == REG_MULTI_SZ ? 2 : 1;
  while (!(zero_unit(1) && (units == 1 || zero_unit(2)))) {
    data.push_back(0);
    data.push_back(0);
  }
  return data;
}

// Copies data out as the Reg*Value functions do: size only, too small (234 with the size) or all.
LSTATUS CopyOut(const std::vector<BYTE>& data, void* buffer, DWORD* size) {
  auto needed = static_cast<DWORD>(data.size());
  if (!buffer) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (!size) return ERROR_INVALID_PARAMETER;
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(buffer, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of *length wchar_t; *length becomes the name's length.
LSTATUS CopyName(const std::wstring& name, wchar_t* buffer, DWORD* length) {
  // *length must count the terminator, so a 5-character name needs at least 6. On success *length
  // becomes 5; on ERROR_MORE_DATA it is left unchanged.
  if (!buffer || !length) return ERROR_INVALID_PARAMETER;
  if (*length < name.size() + 1) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = L'\0';
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

LSTATUS OpenKey(const KeyObject& target, const char* operation, HKEY* result) {
  // The fault is checked before existence, so a test can make an open fail even for a key that
  // exists; the requested access is passed to the fault hook.
  if (auto fault = RegistryFault(operation, FaultTarget(target), {target.access, std::nullopt})) return *fault;
  if (!Exists(target)) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(target);
  return ERROR_SUCCESS;
}

// Removes a key's tree in every layer where it exists.
LSTATUS DeleteTreeOf(const KeyObject& target, bool keep_key) {
  // A single-element path is a hive root such as {HKLM}. Removing one is refused, though emptying
  // it with keep_key is allowed. For classes keys the front layer is the user's longer path.
  if (!keep_key && target.layers.front().size() <= 1) return ERROR_ACCESS_DENIED;  // a hive itself
  bool any = false;
  // |= goes through every layer instead of stopping at the first success, so the key is gone from
  // both the user and the machine layers.
  for (const auto& layer : target.layers) any |= registry::DeleteTree(layer, keep_key);
  return any ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// A read of values through an open key: 5 when it was opened without KEY_QUERY_VALUE, 1018 when
// the key has been deleted since (a predefined root is never deleted).
std::optional<LSTATUS> RefuseValueRead(HKEY key, const KeyObject& object) {
  // The access check comes before the existence check, so a handle without KEY_QUERY_VALUE gets 5
  // even when its key has been deleted.
  if (!(object.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (!IsPredefinedKey(key) && !Exists(object)) return kKeyDeleted;
  return std::nullopt;
}

// Anything below or inside an open key that has been deleted since answers 1018.
bool IsDeletedKey(HKEY key, const KeyObject& object) { return !IsPredefinedKey(key) && !Exists(object); }

// RegGetValueW's type rules: REG_EXPAND_SZ text comes back expanded and as REG_SZ unless
// RRF_NOEXPAND asks for it as stored, and restricting to REG_EXPAND_SZ needs RRF_NOEXPAND.
bool ValidGetFlags(DWORD flags) {
  const DWORD types = flags & RRF_RT_ANY;
  if (types == 0) return false;
  return types == RRF_RT_ANY || !(types & RRF_RT_REG_EXPAND_SZ) || (flags & RRF_NOEXPAND);
}

void ExpandIfAsked(StoredValue& value, DWORD flags) {
  if (value.type != REG_EXPAND_SZ || (flags & RRF_NOEXPAND)) return;
  // RegStringBytes adds the terminator again. Because the type becomes REG_SZ, an expanded value
  // then passes a RRF_RT_REG_SZ restriction.
  value.data = RegStringBytes(ExpandEnvironmentStrings(RegStringFromBytes(value.data.data(), value.data.size())));
  value.type = REG_SZ;
}

}  // namespace

// Compares the handle value against a fixed set of reserved handle constants. Of these, only the
// four handled in Predefined resolve to keys; the others fail in Base as invalid handles.
bool IsPredefinedKey(HKEY key) {
  auto value = reinterpret_cast<std::uintptr_t>(key);
  return (value >= 0x80000000 && value <= 0x80000005) || value == 0x80000007 || value == 0x80000050 ||
         value == 0x80000060;
}

LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* sub_key, DWORD, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&]() -> LSTATUS {
    auto base = Base(key);
    if (!base) return ERROR_INVALID_HANDLE;
    auto target = Below(*base, sub_key, access);
    // A missing target gives 1018 only when the handle it was opened from has itself been deleted;
    // otherwise OpenKey reports the fault or ERROR_FILE_NOT_FOUND.
    if (!Exists(target) && IsDeletedKey(key, *base)) return kKeyDeleted;
    return OpenKey(target, "RegOpenKeyExW", result);
  });
}

LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* sub_key, DWORD, wchar_t*, DWORD, REGSAM access, const void*,
                        HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&]() -> LSTATUS {
    auto base = Base(key);
    if (!base) return ERROR_INVALID_HANDLE;
    auto target = Below(*base, sub_key, access);
    // The fault is checked before existence, so an injected failure applies to both opening and
    // creating.
    if (auto fault = RegistryFault("RegCreateKeyExW", FaultTarget(target), {target.access, std::nullopt})) return *fault;
    bool created = false;
    if (!Exists(target)) {
      // Only handles from the table are checked for KEY_CREATE_SUB_KEY; the predefined roots go
      // straight to creation.
      if (!IsPredefinedKey(key) && !(base->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      if (IsDeletedKey(key, *base)) return kKeyDeleted;
      // A new classes key goes to the machine's part.
      created = registry::CreateKey(target.layers.back());
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(std::move(target));
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  // Closing a predefined root does nothing; a handle of any other kind is refused before
  // CloseHandle.
  if (IsPredefinedKey(key)) return ERROR_SUCCESS;
  if (!LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key))) return ERROR_INVALID_HANDLE;
  CloseHandle(reinterpret_cast<HANDLE>(key));
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, const wchar_t* value_name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return Guarded([&]() -> LSTATUS {
    auto object = Base(key);
    if (!object) return ERROR_INVALID_HANDLE;
    if (auto fault = RegistryFault("RegSetValueExW", FaultTarget(*object))) return *fault;
    if (!(object->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    // Null data with a size of zero is allowed and stores an empty value.
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes(data, data + size);
    // Writes go to the first layer holding the key: the user's classes when the key is there.
    for (const auto& layer : object->layers) {
      // SetValue fails on a layer that lacks the key, so the write falls through to the next
      // layer. For a classes key that exists only on the machine, the value goes there.
      if (registry::SetValue(layer, NameOf(value_name), type, bytes)) return ERROR_SUCCESS;
    }
    return kKeyDeleted;
  });
}

LSTATUS RegGetValueW(HKEY key, const wchar_t* sub_key, const wchar_t* value_name, DWORD flags, DWORD* type,
                     void* data, DWORD* size) {
  // The flags are checked before the handle, so bad flags win over a bad handle.
  if (!ValidGetFlags(flags)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LSTATUS {
    auto base = Base(key);
    if (!base) return ERROR_INVALID_HANDLE;
    const bool below = sub_key && *sub_key;
    // A sub-key is opened for the read with KEY_QUERY_VALUE of its own.
    auto object = below ? Below(*base, sub_key, base->access | KEY_QUERY_VALUE) : *base;
    // With a sub-key, the handle's own access and deletion state are not checked, because the
    // sub-key carries its own KEY_QUERY_VALUE.
    if (!below) {
      if (auto refused = RefuseValueRead(key, object)) return *refused;
    }
    auto fault = RegistryFault("RegGetValueW", FaultTarget(object));
    // An injected ERROR_MORE_DATA does not end the call: the value is still looked up, so that its
    // real size can be reported.
    if (fault && *fault != static_cast<LSTATUS>(ERROR_MORE_DATA)) return *fault;
    if (!Exists(object)) return below && IsDeletedKey(key, *base) ? kKeyDeleted : ERROR_FILE_NOT_FOUND;
    auto value = FindValue(object, NameOf(value_name));
    LSTATUS status = ERROR_SUCCESS;
    // Expansion runs before the type check, so a REG_EXPAND_SZ value is judged as REG_SZ unless
    // RRF_NOEXPAND is set.
    if (value) ExpandIfAsked(*value, flags);
    if (!value) {
      status = ERROR_FILE_NOT_FOUND;
    } else if (!TypeAllowed(value->type, flags)) {
      status = ERROR_UNSUPPORTED_TYPE;
    } else {
      // The reported size includes any terminator added here, and so can be larger than what
      // RegQueryValueExW reports for the same value.
      auto bytes = Terminated(value->data, value->type);
      if (type) *type = value->type;
      if (fault) {  // the value grew between the caller's size query and its read
        if (size) *size = static_cast<DWORD>(bytes.size());
        status = ERROR_MORE_DATA;
      } else {
        status = CopyOut(bytes, data, size);
      }
    }
    // With RRF_ZEROONFAILURE, *size bytes of the buffer are cleared on every failure except
    // ERROR_MORE_DATA.
    if (status != ERROR_SUCCESS && (flags & RRF_ZEROONFAILURE) && data && size && status != ERROR_MORE_DATA) {
      std::memset(data, 0, *size);
    }
    return status;
  });
}

LSTATUS RegQueryValueExW(HKEY key, const wchar_t* value_name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  return Guarded([&]() -> LSTATUS {
    auto object = Base(key);
    if (!object) return ERROR_INVALID_HANDLE;
    if (auto refused = RefuseValueRead(key, *object)) return *refused;
    auto fault = RegistryFault("RegQueryValueExW", FaultTarget(*object));
    if (fault && *fault != static_cast<LSTATUS>(ERROR_MORE_DATA)) return *fault;
    // Unlike RegGetValueW, the bytes come back exactly as stored, with no terminator added and no
    // expansion.
    auto value = FindValue(*object, NameOf(value_name));
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (type) *type = value->type;
    if (fault) {
      if (size) *size = static_cast<DWORD>(value->data.size());
      return ERROR_MORE_DATA;
    }
    return CopyOut(value->data, data, size);
  });
}

LSTATUS RegQueryInfoKeyW(HKEY key, wchar_t* class_name, DWORD* class_length, DWORD*, DWORD* sub_keys,
                         DWORD* max_sub_key_length, DWORD* max_class_length, DWORD* values,
                         DWORD* max_value_name_length, DWORD* max_value_length, DWORD* security_descriptor,
                         FILETIME* last_write_time) {
  return Guarded([&]() -> LSTATUS {
    auto object = Base(key);
    if (!object) return ERROR_INVALID_HANDLE;
    if (auto refused = RefuseValueRead(key, *object)) return *refused;
    if (auto fault = RegistryFault("RegQueryInfoKeyW", FaultTarget(*object))) return *fault;
    // The counts and maximum lengths come from the merged lists, so a name or value shadowed in
    // the user layer is counted only once. Name lengths are in wchar_t and data lengths in bytes,
    // with no terminator counted.
    auto names = AllSubKeys(*object);
    auto all = AllValues(*object);
    DWORD longest_key = 0, longest_name = 0, longest_data = 0;
    for (const auto& name : names) longest_key = std::max(longest_key, static_cast<DWORD>(name.size()));
    for (const auto& value : all) {
      longest_name = std::max(longest_name, static_cast<DWORD>(value.name.size()));
      longest_data = std::max(longest_data, static_cast<DWORD>(value.data.size()));
    }
    // Classes, security descriptors and write times are not kept, so they are reported as empty or
    // zero.
    if (class_name && class_length && *class_length) class_name[0] = L'\0';
    if (class_length) *class_length = 0;
    if (sub_keys) *sub_keys = static_cast<DWORD>(names.size());
    if (max_sub_key_length) *max_sub_key_length = longest_key;
    if (max_class_length) *max_class_length = 0;
    if (values) *values = static_cast<DWORD>(all.size());
    if (max_value_name_length) *max_value_name_length = longest_name;
    if (max_value_length) *max_value_length = longest_data;
    if (security_descriptor) *security_descriptor = 0;
    if (last_write_time) *last_write_time = FILETIME{};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, wchar_t* value_name, DWORD* value_name_length, DWORD*, DWORD* type,
                      BYTE* data, DWORD* data_size) {
  return Guarded([&]() -> LSTATUS {
    auto object = Base(key);
    if (!object) return ERROR_INVALID_HANDLE;
    if (auto refused = RefuseValueRead(key, *object)) return *refused;
    if (auto fault = RegistryFault("RegEnumValueW", FaultTarget(*object))) return *fault;
    auto all = AllValues(*object);
    if (index >= all.size()) return ERROR_NO_MORE_ITEMS;
    const auto& value = all[index];
    // The name is copied first, so a name buffer that is too small returns before the type or data
    // is written. The if relies on ERROR_SUCCESS being zero.
    if (auto status = CopyName(value.name, value_name, value_name_length)) return status;
    if (type) *type = value.type;
    // Data is copied only when a buffer or a size is given; with neither, only the name and type
    // are returned.
    if (data || data_size) return CopyOut(value.data, data, data_size);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* name_length, DWORD*, wchar_t* class_name,
                      DWORD* class_length, FILETIME* last_write_time) {
  return Guarded([&]() -> LSTATUS {
    auto object = Base(key);
    if (!object) return ERROR_INVALID_HANDLE;
    if (IsDeletedKey(key, *object)) return kKeyDeleted;
    if (auto fault = RegistryFault("RegEnumKeyExW", FaultTarget(*object))) return *fault;
    // The index counts into the sorted, merged names, so it stays stable while no key is added or
    // removed.
    auto names = AllSubKeys(*object);
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    if (auto status = CopyName(names[index], name, name_length)) return status;
    if (class_name && class_length && *class_length) class_name[0] = L'\0';
    if (class_length) *class_length = 0;
    if (last_write_time) *last_write_time = FILETIME{};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueW(HKEY key, const wchar_t* value_name) {
  return Guarded([&]() -> LSTATUS {
    auto object = Base(key);
    if (!object) return ERROR_INVALID_HANDLE;
    if (auto fault = RegistryFault("RegDeleteValueW", FaultTarget(*object))) return *fault;
    if (!(object->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    for (const auto& layer : object->layers) {
      // Only the first layer that holds the value loses it; a machine value that was shadowed by a
      // user value with the same name becomes visible afterwards.
      if (registry::DeleteValue(layer, NameOf(value_name))) return ERROR_SUCCESS;
    }
    return IsDeletedKey(key, *object) ? kKeyDeleted : ERROR_FILE_NOT_FOUND;
  });
}

LSTATUS RegDeleteKeyExW(HKEY key, const wchar_t* sub_key, REGSAM view, DWORD) {
  return Guarded([&]() -> LSTATUS {
    auto base = Base(key);
    if (!base) return ERROR_INVALID_HANDLE;
    // The view is passed as the access, so KEY_WOW64_64KEY selects the 64-bit view under HKLM.
    auto target = Below(*base, sub_key, view);
    if (auto fault = RegistryFault("RegDeleteKeyExW", FaultTarget(target))) return *fault;
    if (!Exists(target)) return ERROR_FILE_NOT_FOUND;
    // A key that still has sub-keys in any layer is refused with ERROR_ACCESS_DENIED instead of
    // being removed.
    if (!AllSubKeys(target).empty()) return ERROR_ACCESS_DENIED;
    return DeleteTreeOf(target, false);
  });
}

LSTATUS RegDeleteTreeW(HKEY key, const wchar_t* sub_key) {
  return Guarded([&]() -> LSTATUS {
    auto base = Base(key);
    if (!base) return ERROR_INVALID_HANDLE;
    // A null or empty sub-key empties the handle's own key but keeps the key itself.
    bool keep = !sub_key || !*sub_key;
    // An access of 0 lacks KEY_WOW64_64KEY, so on a 64-bit OS any HKLM\SOFTWARE path below the
    // root is redirected.
    auto target = keep ? *base : Below(*base, sub_key, 0);
    if (auto fault = RegistryFault("RegDeleteTreeW", FaultTarget(target))) return *fault;
    return DeleteTreeOf(target, keep);
  });
}

LSTATUS SHDeleteKeyW(HKEY key, const wchar_t* sub_key) {
  return Guarded([&]() -> LSTATUS {
    auto base = Base(key);
    if (!base) return ERROR_INVALID_HANDLE;
    // Unlike RegDeleteTreeW, an empty sub-key here removes the handle's own key along with
    // everything below it.
    auto target = Below(*base, sub_key, 0);
    if (auto fault = RegistryFault("SHDeleteKeyW", FaultTarget(target))) return *fault;
    return DeleteTreeOf(target, false);
  });
}

LSTATUS RegOpenCurrentUser(REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&]() -> LSTATUS {
    KeyObject hive;
    // UserHive has already created the hive, so OpenKey finds it unless a fault is injected.
    hive.layers = {UserHive(GetThreadUserName())};
    hive.logical = Join(hive.layers.front());
    hive.access = access;
    return OpenKey(hive, "RegOpenCurrentUser", result);
  });
}

LSTATUS RegOpenUserClassesRoot(HANDLE token, DWORD options, REGSAM access, HKEY* result) {
  auto info = GetTokenInfo(token);
  if (!info) {
    // The result is written only when the caller passed somewhere to write it.
    if (result) *result = nullptr;
    return ERROR_INVALID_HANDLE;
  }
  return RegOpenUserClassesRoot(info->user, options, access, result);
}

LSTATUS RegOpenUserClassesRoot(const std::wstring& user, DWORD, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&]() -> LSTATUS {
    // There is no existence check: ClassesRoot has just created the user's layer. The fault target
    // is the user layer's path, not "HKCR".
    auto root = ClassesRoot(user);
    root.access = access;
    if (auto fault = RegistryFault("RegOpenUserClassesRoot", Join(root.layers.front()))) return *fault;
    *result = NewHandle(std::move(root));
    return ERROR_SUCCESS;
  });
}

// Example: "AB" becomes 41 00 42 00 00 00, little-endian UTF-16 with a terminator.
std::vector<BYTE> RegStringBytes(const std::wstring& text) {
  auto units = ToUtf16(text);
  std::vector<BYTE> bytes;
  bytes.reserve((units.size() + 1) * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Example: {"A","B"} becomes 41 00 00 00 42 00 00 00 00 00, and an empty list becomes just 00 00.
std::vector<BYTE> RegMultiStringBytes(const std::vector<std::wstring>& texts) {
  std::vector<BYTE> bytes;
  for (const auto& text : texts) {
    auto one = RegStringBytes(text);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

namespace {
// A trailing odd byte is dropped.
std::u16string Units(const BYTE* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  return units;
}
}  // namespace

std::wstring RegStringFromBytes(const BYTE* data, std::size_t size) {
  auto units = Units(data, size);
  auto end = units.find(u'\0');
  // Text stops at the first zero unit; data without one is used whole.
  return FromUtf16(end == std::u16string::npos ? units : units.substr(0, end));
}

// Example: "A\0B\0\0" gives {"A","B"}. Reading stops at the first empty string, so anything after
// it is ignored, and a missing final terminator is tolerated.
std::vector<std::wstring> RegMultiStringFromBytes(const BYTE* data, std::size_t size) {
  auto units = Units(data, size);
  std::vector<std::wstring> texts;
  std::size_t start = 0;
  while (start < units.size()) {
    auto end = units.find(u'\0', start);
    if (end == std::u16string::npos) end = units.size();
    if (end == start) break;  // the closing empty string
    texts.push_back(FromUtf16(units.substr(start, end - start)));
    start = end + 1;
  }
  return texts;
}

}  // namespace winhost
