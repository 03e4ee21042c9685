#pragma once
// Storage of registry keys and values in the host database. Paths are element lists starting at
// the hive ("HKLM", "HKU"); elements are matched without regard to case and stored as first written.
#include <optional>
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost::registry {

using KeyPath = std::vector<std::wstring>;

struct StoredValue {
  std::wstring name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// "HKLM\SOFTWARE\Quenmark" as given; the folded form is the storage key.
std::string DisplayPath(const KeyPath& path);
std::string FoldedPath(const KeyPath& path);

bool KeyExists(const KeyPath& path);
// Creates the key and its missing parents; true when the key itself was new.
bool CreateKey(const KeyPath& path);

std::optional<StoredValue> GetValue(const KeyPath& key, const std::wstring& name);
// False when the key no longer exists.
bool SetValue(const KeyPath& key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data);
// False when there was no such value.
bool DeleteValue(const KeyPath& key, const std::wstring& name);
// Values in the order first written.
std::vector<StoredValue> ListValues(const KeyPath& key);
// Names of the sub-keys as stored, in order of their folded names.
std::vector<std::wstring> ListSubKeys(const KeyPath& key);

// Removes everything below the key, and the key itself unless `keep_key`. False when missing.
bool DeleteTree(const KeyPath& key, bool keep_key);

}  // namespace winhost::registry
