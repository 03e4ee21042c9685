#pragma once
// An owned registry key: closed when the object goes (predefined roots are never closed).
// Failing calls throw RegException with the message of their operation; the Try forms return
// the Windows error code instead.
#include <string>
#include <utility>
#include <vector>

#include "winhost/registry.h"
#include "winreg/reg-exception.h"

namespace winreg {

using winhost::DWORD;
using winhost::HKEY;
using winhost::LSTATUS;
using winhost::REGSAM;

class RegKey {
 public:
  RegKey() noexcept = default;
  // Takes ownership of an open key.
  explicit RegKey(HKEY key) noexcept : key_(key) {}
  // Creates or opens `sub_key` below `parent` ("RegCreateKeyExW failed.").
  RegKey(HKEY parent, const std::wstring& sub_key, REGSAM access = winhost::KEY_READ | winhost::KEY_WRITE);
  ~RegKey();
  RegKey(RegKey&& other) noexcept : key_(other.Detach()) {}
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  HKEY Get() const noexcept { return key_; }
  bool IsValid() const noexcept { return key_ != nullptr; }
  explicit operator bool() const noexcept { return IsValid(); }
  // Gives up ownership without closing.
  HKEY Detach() noexcept { return std::exchange(key_, nullptr); }
  void Close() noexcept;

  // Create or open with no class, no options and default security ("RegCreateKeyExW failed.").
  void Create(HKEY parent, const std::wstring& sub_key, REGSAM access = winhost::KEY_READ | winhost::KEY_WRITE);
  // Open an existing key ("RegOpenKeyExW failed.").
  void Open(HKEY parent, const std::wstring& sub_key, REGSAM access = winhost::KEY_READ | winhost::KEY_WRITE);
  // The same, answering the Windows code; the key held before is closed only on success.
  [[nodiscard]] LSTATUS TryCreate(HKEY parent, const std::wstring& sub_key,
                                  REGSAM access = winhost::KEY_READ | winhost::KEY_WRITE) noexcept;
  [[nodiscard]] LSTATUS TryOpen(HKEY parent, const std::wstring& sub_key,
                                REGSAM access = winhost::KEY_READ | winhost::KEY_WRITE) noexcept;

  // REG_SZ of (characters + 1) * 2 bytes, and REG_DWORD.
  void SetStringValue(const std::wstring& name, const std::wstring& value);
  void SetDwordValue(const std::wstring& name, DWORD value);

  // Typed reads (RegGetValueW restricted to the type): the size first, then the data; a binary
  // value that grew in between is asked for again.
  std::wstring GetStringValue(const std::wstring& name) const;
  DWORD GetDwordValue(const std::wstring& name) const;
  std::vector<winhost::BYTE> GetBinaryValue(const std::wstring& name) const;

  // Whether the value exists, of any type; only "not found" means no.
  bool ContainsValue(const std::wstring& name) const;

  // (name, type) of every value, in the key's order.
  std::vector<std::pair<std::wstring, DWORD>> EnumValues() const;

  void DeleteValue(const std::wstring& name);
  // Deletes `sub_key` and everything below it; any failure, "not found" included, throws.
  void DeleteTree(const std::wstring& sub_key);

 private:
  HKEY key_ = nullptr;
};

}  // namespace winreg
