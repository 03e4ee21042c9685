/*
 * Opens a registry key under the hives of the user the thread acts for. A root of
 * HKEY_CURRENT_USER or HKEY_CLASSES_ROOT is first replaced by a key opened for that user, and the
 * sub-key is then opened relative to that parent with the same access. Failing to open one of
 * those user roots throws, while failing to open the sub-key comes back as a failed MachineRead.
 */
#include "impersonation_helper/registry-key-location.h"

#include "common_helpers/text.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

#include "winhost/errors.h"
#include "winhost/handles.h"
#include "winhost/tokens.h"

std::optional<winreg::RegKey> RegistryKeyLocation::Open() const {
  auto key = Read();
  // Every outcome but a present key, missing or failed alike, becomes nothing.
  if (!key.IsPresent()) return std::nullopt;
  return std::move(key.Value());
}

MachineRead<winreg::RegKey> RegistryKeyLocation::Read() const {
  winreg::RegKey replacement;  // closed when this call ends; the opened key stays valid
  winhost::HKEY parent = root;
  if (root == winhost::HKEY_CURRENT_USER) {
    replacement = OpenCurrentUserRoot(access);
    parent = replacement.Get();
  } else if (root == winhost::HKEY_CLASSES_ROOT) {
    replacement = OpenUserClassesRoot(access);
    parent = replacement.Get();
  }
  winhost::HKEY key = nullptr;
  const auto result = winhost::RegOpenKeyExW(parent, sub_key.c_str(), 0, access, &key);
  if (result != winhost::ERROR_SUCCESS) {
    // The error code and the sub-key's name are kept in the result instead of being thrown.
    return MachineRead<winreg::RegKey>::Failed(result, "registry key " + Utf16ToUtf8(sub_key));
  }
  return MachineRead<winreg::RegKey>::Present(winreg::RegKey(key));
}

winreg::RegKey OpenCurrentUserRoot(winhost::REGSAM access) {
  winhost::HKEY key = nullptr;
  const auto result = winhost::RegOpenCurrentUser(access, &key);
  if (result != winhost::ERROR_SUCCESS) {
    throw std::runtime_error(fmt::format("failed to open current user for impersonated thread. error={}", result));
  }
  return winreg::RegKey(key);
}

winreg::RegKey OpenUserClassesRoot(winhost::REGSAM access) {
  winhost::HANDLE token = nullptr;
  if (!winhost::OpenThreadToken(winhost::GetCurrentThread(), winhost::TOKEN_QUERY, winhost::TRUE, &token)) {
    const auto error = winhost::GetLastError();
    // A thread that impersonates nobody has no thread token, so the shared classes root is used as
    // it is.
    if (error == winhost::ERROR_NO_TOKEN) return winreg::RegKey(winhost::HKEY_CLASSES_ROOT);
    throw std::system_error(static_cast<int>(error), winhost::system_category(), "failed to open thread token");
  }
  winhost::HKEY key = nullptr;
  const auto result = winhost::RegOpenUserClassesRoot(token, 0, access, &key);
  // Closed as soon as the classes root has been opened, whether or not that worked.
  winhost::CloseHandle(token);
  if (result != winhost::ERROR_SUCCESS) {
    throw std::system_error(static_cast<int>(result), winhost::system_category(), "failed to open impersonated HKCR");
  }
  return winreg::RegKey(key);
}
