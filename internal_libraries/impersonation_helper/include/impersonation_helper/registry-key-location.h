#pragma once
// A registry key given by root, path and access, opened so that HKEY_CURRENT_USER and
// HKEY_CLASSES_ROOT mean the hives of the user the calling thread impersonates.
#include <optional>
#include <string>

#include "common_helpers/machine-read.h"
#include "winhost/registry.h"
#include "winreg/reg-key.h"

struct RegistryKeyLocation {
  winhost::HKEY root = nullptr;
  std::wstring sub_key;
  winhost::REGSAM access = 0;  // rights and view flags; 0x20219 is KEY_READ in the 32-bit view

  // The opened key, or nothing when it cannot be opened. Throws when the user's root itself
  // cannot be opened (see OpenCurrentUserRoot and OpenUserClassesRoot).
  std::optional<winreg::RegKey> Open() const;
  // The same, telling a key that is not there from one that could not be opened.
  MachineRead<winreg::RegKey> Read() const;
};

// The hive of the user the calling thread acts for. Throws std::runtime_error
// "failed to open current user for impersonated thread. error=<code>".
winreg::RegKey OpenCurrentUserRoot(winhost::REGSAM access);

// The impersonated user's classes root, or HKEY_CLASSES_ROOT itself when the thread impersonates
// nobody. Throws std::system_error "failed to open thread token" or "failed to open impersonated HKCR".
winreg::RegKey OpenUserClassesRoot(winhost::REGSAM access);
