/*
 * Implements RegKey over the host's registry calls. Each throwing method passes its status through
 * Check, which turns anything but success into a RegException carrying the operation's fixed
 * message and the original code. Create and Open are wrappers over TryCreate and TryOpen, which
 * replace the held key only once the new one is open. The destructor, Close and move assignment
 * all release through CloseOwned, which spares predefined roots. String reads go through
 * ReadTyped's size-then-read pair, while binary reads repeat that pair until the value stops
 * growing.
 */
#include "winreg/reg-key.h"

#include "winhost/errors.h"

namespace winreg {
namespace w = winhost;

namespace {

// Only ERROR_SUCCESS passes. The message is the caller's fixed text, and the code is kept
// unchanged in the exception.
void Check(LSTATUS status, const char* message) {
  if (status != w::ERROR_SUCCESS) throw RegException(status, message);
}

// A null handle or a predefined root such as HKEY_CURRENT_USER is skipped, so wrapping a root and
// destroying the wrapper leaves the root usable.
void CloseOwned(HKEY key) noexcept {
  if (key && !w::IsPredefinedKey(key)) w::RegCloseKey(key);
}

// Size query, then the read, each with its own message.
std::vector<w::BYTE> ReadTyped(HKEY key, const std::wstring& name, DWORD flags, const char* size_message,
                               const char* read_message) {
  DWORD size = 0;
  // A null data pointer makes this a size query only, in bytes.
  Check(w::RegGetValueW(key, nullptr, name.c_str(), flags, nullptr, nullptr, &size), size_message);
  std::vector<w::BYTE> data(size);
  // Unlike GetBinaryValue, a value that grew in between is not retried: ERROR_MORE_DATA here
  // throws with read_message.
  Check(w::RegGetValueW(key, nullptr, name.c_str(), flags, nullptr, data.data(), &size), read_message);
  // The read writes back the bytes actually copied, so the vector is trimmed if the value shrank.
  data.resize(size);
  return data;
}

}  // namespace

// A failure throws "RegCreateKeyExW failed." out of the constructor, so no object exists to close.
RegKey::RegKey(HKEY parent, const std::wstring& sub_key, REGSAM access) { Create(parent, sub_key, access); }

RegKey::~RegKey() { Close(); }

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  // Without the self-check, Close would release the key and Detach would then hand back nullptr,
  // losing the handle.
  if (this != &other) {
    Close();
    key_ = other.Detach();
  }
  return *this;
}

// key_ is nulled before closing, so a second Close, or the destructor after Close, does nothing.
void RegKey::Close() noexcept { CloseOwned(std::exchange(key_, nullptr)); }

void RegKey::Create(HKEY parent, const std::wstring& sub_key, REGSAM access) {
  Check(TryCreate(parent, sub_key, access), "RegCreateKeyExW failed.");
}

void RegKey::Open(HKEY parent, const std::wstring& sub_key, REGSAM access) {
  Check(TryOpen(parent, sub_key, access), "RegOpenKeyExW failed.");
}

LSTATUS RegKey::TryCreate(HKEY parent, const std::wstring& sub_key, REGSAM access) noexcept {
  HKEY key = nullptr;
  // Passes no class, no options and no security attributes, and does not ask whether the key was
  // created or opened.
  auto status = w::RegCreateKeyExW(parent, sub_key.c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr);
  // On failure key_ is untouched. A key already held stays open and valid when, say, TryOpen
  // returns ERROR_FILE_NOT_FOUND.
  if (status == w::ERROR_SUCCESS) {
    Close();
    key_ = key;
  }
  return status;
}

LSTATUS RegKey::TryOpen(HKEY parent, const std::wstring& sub_key, REGSAM access) noexcept {
  HKEY key = nullptr;
  auto status = w::RegOpenKeyExW(parent, sub_key.c_str(), 0, access, &key);
  if (status == w::ERROR_SUCCESS) {
    Close();
    key_ = key;
  }
  return status;
}

void RegKey::SetStringValue(const std::wstring& name, const std::wstring& value) {
  auto data = w::RegStringBytes(value);
  // The byte count includes the terminator, so an empty string is stored as 2 bytes.
  Check(w::RegSetValueExW(key_, name.c_str(), 0, w::REG_SZ, data.data(), static_cast<DWORD>(data.size())),
        "Cannot write string value: RegSetValueExW failed.");
}

void RegKey::SetDwordValue(const std::wstring& name, DWORD value) {
  // Always little-endian, whatever the host: 0x01020304 is stored as the bytes 04 03 02 01.
  w::BYTE data[4] = {static_cast<w::BYTE>(value), static_cast<w::BYTE>(value >> 8), static_cast<w::BYTE>(value >> 16),
                     static_cast<w::BYTE>(value >> 24)};
  Check(w::RegSetValueExW(key_, name.c_str(), 0, w::REG_DWORD, data, sizeof data),
        "Cannot write DWORD value: RegSetValueExW failed.");
}

std::wstring RegKey::GetStringValue(const std::wstring& name) const {
  auto data = ReadTyped(key_, name, w::RRF_RT_REG_SZ, "Cannot get the size of the string value: RegGetValueW failed.",
                        "Cannot get the string value: RegGetValueW failed.");
  return w::RegStringFromBytes(data.data(), data.size());
}

DWORD RegKey::GetDwordValue(const std::wstring& name) const {
  // The size is fixed at 4. Because the read is restricted to REG_DWORD, a value of another type
  // fails and throws rather than being reinterpreted.
  DWORD value = 0;
  DWORD size = sizeof value;
  Check(w::RegGetValueW(key_, nullptr, name.c_str(), w::RRF_RT_REG_DWORD, nullptr, &value, &size),
        "Cannot get DWORD value: RegGetValueW failed.");
  return value;
}

std::vector<w::BYTE> RegKey::GetBinaryValue(const std::wstring& name) const {
  // Another program may let the value grow between the size query and the read: ask again.
  while (true) {
    DWORD size = 0;
    Check(w::RegGetValueW(key_, nullptr, name.c_str(), w::RRF_RT_REG_BINARY, nullptr, nullptr, &size),
          "Cannot get the size of the binary data: RegGetValueW failed.");
    std::vector<w::BYTE> data(size);
    // An empty vector's data() may be null, which would turn the second call into another size
    // query, so an empty value is returned at once.
    if (size == 0) return data;
    const auto status = w::RegGetValueW(key_, nullptr, name.c_str(), w::RRF_RT_REG_BINARY, nullptr, data.data(), &size);
    // Goes back to a fresh size query; every other failure throws.
    if (status == w::ERROR_MORE_DATA) continue;
    Check(status, "Cannot get the binary data: RegGetValueW failed.");
    data.resize(size);
    return data;
  }
}

bool RegKey::ContainsValue(const std::wstring& name) const {
  // Any type, and neither data nor size is asked for, so the call only tests existence. Denied
  // access and other errors throw instead of answering false.
  auto status = w::RegGetValueW(key_, nullptr, name.c_str(), w::RRF_RT_ANY, nullptr, nullptr, nullptr);
  if (status == w::ERROR_FILE_NOT_FOUND) return false;
  Check(status, "RegGetValueW failed when checking if the current key contains the specified value.");
  return true;
}

std::vector<std::pair<std::wstring, DWORD>> RegKey::EnumValues() const {
  DWORD count = 0;
  DWORD longest = 0;
  // Gets the number of values and the longest value name in characters. The name buffer adds one
  // for the terminator.
  Check(w::RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest, nullptr,
                            nullptr, nullptr),
        "RegQueryInfoKeyW failed while preparing for value enumeration.");
  std::vector<std::pair<std::wstring, DWORD>> values;
  std::vector<wchar_t> name(longest + 1);
  for (DWORD i = 0; i < count; ++i) {
    // RegEnumValueW overwrites length with the name's length, so it is reset to the buffer's full
    // capacity on each pass.
    DWORD length = static_cast<DWORD>(name.size());
    DWORD type = 0;
    Check(w::RegEnumValueW(key_, i, name.data(), &length, nullptr, &type, nullptr, nullptr),
          "Cannot enumerate values: RegEnumValueW failed.");
    // Built from the returned length, which excludes the terminator.
    values.emplace_back(std::wstring(name.data(), length), type);
  }
  return values;
}

void RegKey::DeleteValue(const std::wstring& name) {
  Check(w::RegDeleteValueW(key_, name.c_str()), "RegDeleteValueW failed.");
}

void RegKey::DeleteTree(const std::wstring& sub_key) {
  // A missing sub_key is a failure here and throws like any other.
  Check(w::RegDeleteTreeW(key_, sub_key.c_str()), "RegDeleteTreeW failed.");
}

}  // namespace winreg
