// The product's registry records: the uninstall entry in the system's list of programs, the
// per-user product key with "installed", and the notifications URI scheme.
#include <fmt/xchar.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "brand/names.h"
#include "common_helpers/machine-read.h"
#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/item-state.h"
#include "installer-kernel/lasting-log.h"
#include "installer-kernel/registry-names.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "winhost/errors.h"
#include "winhost/registry.h"
#include "winreg/reg-exception.h"
#include "winreg/reg-key.h"

namespace InstallerKernel {
namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kProductCode = L"{71D45518-260C-46A3-814F-FC5156E385DF}";

// Machine-wide keys of the product live in the 64-bit view, although the setup program is 32-bit.
constexpr winhost::REGSAM kWrite64 = winhost::KEY_WRITE | winhost::KEY_WOW64_64KEY;
constexpr winhost::REGSAM kReadWrite64 = winhost::KEY_READ | winhost::KEY_WRITE | winhost::KEY_WOW64_64KEY;
constexpr winhost::REGSAM kRead64 = winhost::KEY_READ | winhost::KEY_WOW64_64KEY;

// The product's entry is the subkey named by kProductCode under the Uninstall key, joined by one
// backslash; lookup, restore, creation and the logged name all build on this path.
std::wstring UninstallEntryKey() { return fmt::format(L"{}\\{}", kUninstallKey, kProductCode); }

// The values the product writes in its entry, the first three naming a place in a version folder.
constexpr const wchar_t* kEntryValues[] = {L"DisplayIcon",    L"InstallLocation", L"UninstallString", L"DisplayName",
                                           L"DisplayVersion", L"Publisher",       L"EstimatedSize"};
// Only the first three entries of kEntryValues count as naming values (DisplayIcon,
// InstallLocation, UninstallString), so reordering the array changes which values are checked
// against folders.
bool IsNamingValue(const std::wstring& name) {
  return std::find(kEntryValues, kEntryValues + 3, name) != kEntryValues + 3;
}

// The key's values as `read` takes them: a key or value that is not there does not stand; one
// that cannot be read stands with nothing known of it.
template <typename Read>
ItemState LookAtKey(winhost::HKEY root, const std::wstring& path, Read read) {
  winreg::RegKey key;
  const auto opened = key.TryOpen(root, path, kRead64);
  // A missing key means the item is not there: the default ItemState, which does not stand.
  if (opened == winhost::ERROR_FILE_NOT_FOUND) return {};
  try {
    // Turning an open failure into an exception sends it through the same handler as a failure
    // inside `read`.
    if (opened != winhost::ERROR_SUCCESS) throw winreg::RegException(opened, "RegOpenKeyExW failed.");
    return read(key);
  } catch (const winreg::RegException& error) {
    // A value that `read` finds missing is also taken as absence of the item.
    if (error.code().value() == static_cast<int>(winhost::ERROR_FILE_NOT_FOUND)) return {};
    LOG_ERROR("failed to read registry key. path={}. error={}", Utf16ToUtf8(path), error.what());
  }
  // Any other failure leaves the item standing with nothing known, so callers treat it as present
  // rather than gone.
  return {.stands = true};
}

// The program a command line starts: its first, quoted, part.
std::optional<fs::path> QuotedProgram(const std::wstring& command) {
  const auto end = command.find(L'"', 1);
  if (command.empty() || command.front() != L'"' || end == std::wstring::npos) return std::nullopt;
  return WStringToPath(command.substr(1, end - 1));
}

// A value as stored; none when it is not there. Throws winreg::RegException when it cannot be read.
std::optional<StoredValue> ReadStoredValue(const winreg::RegKey& key, const std::wstring& name) {
  // Another program may let the value grow between the size query and the read: ask again.
  while (true) {
    StoredValue value;
    winhost::DWORD size = 0;
    // With a null buffer this call only reports the type and the size in bytes; a missing value
    // ends here as nothing.
    auto status = winhost::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &value.type, nullptr, &size);
    if (status == winhost::ERROR_SUCCESS) {
      value.data.resize(size);
      status = winhost::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &value.type, value.data.data(), &size);
      // ERROR_MORE_DATA means the value grew after the size query, so the loop starts over with a
      // fresh size.
      if (status == winhost::ERROR_MORE_DATA) continue;
    }
    if (status == winhost::ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != winhost::ERROR_SUCCESS) throw winreg::RegException(status, "RegQueryValueExW failed.");
    // The second query leaves in `size` the bytes actually written, which can be fewer than the
    // buffer holds.
    value.data.resize(size);
    return value;
  }
}

void WriteStoredValue(const winreg::RegKey& key, const std::wstring& name, const StoredValue& value) {
  // Type and raw bytes are written as ReadStoredValue returned them, so a restored value comes
  // back byte for byte.
  const auto status = winhost::RegSetValueExW(key.Get(), name.c_str(), 0, value.type, value.data.data(),
                                              static_cast<winhost::DWORD>(value.data.size()));
  if (status != winhost::ERROR_SUCCESS) throw winreg::RegException(status, "RegSetValueExW failed.");
}

// The place a naming value of the entry leads to; none when it cannot be told.
std::optional<fs::path> PlaceNamed(const std::wstring& name, const StoredValue& value) {
  // Only string types lead to a place; a DWORD or binary value gives nothing, which Names counts
  // as an unknown place.
  if (value.type != winhost::REG_SZ && value.type != winhost::REG_EXPAND_SZ) return std::nullopt;
  const std::wstring text = winhost::RegStringFromBytes(value.data.data(), value.data.size());
  // UninstallString is a command line, so only its quoted program counts; the other naming values
  // are taken whole as paths.
  if (name == L"UninstallString") return QuotedProgram(text);
  return WStringToPath(text);
}

}  // namespace

UninstallEntryState LookAtUninstallEntry() {
  const std::wstring path = UninstallEntryKey();
  winreg::RegKey key;
  const auto opened = key.TryOpen(winhost::HKEY_LOCAL_MACHINE, path, kRead64);
  if (opened == winhost::ERROR_FILE_NOT_FOUND) return {};
  UninstallEntryState state{.stands = true};
  try {
    if (opened != winhost::ERROR_SUCCESS) throw winreg::RegException(opened, "RegOpenKeyExW failed.");
    // All seven values are recorded, present or nullopt, so PutBackUninstallEntry can rewrite or
    // delete each of them.
    for (const wchar_t* name : kEntryValues) state.values.emplace_back(name, ReadStoredValue(key, name));
  } catch (const winreg::RegException& error) {
    LOG_ERROR("failed to read registry key. path={}. error={}", Utf16ToUtf8(path), error.what());
    // On a read failure no values are kept, and `named` holds one unknown place, so Names is true
    // for every folder.
    return {.stands = true, .named = {std::nullopt}};
  }
  // `read` marks `values` as complete.
  state.read = true;
  for (const auto& [name, value] : state.values) {
    // Absent values add no place; a present one that can't be told adds nullopt.
    if (value && IsNamingValue(name)) state.named.push_back(PlaceNamed(name, *value));
  }
  return state;
}

bool UninstallEntryState::Names(const fs::path& folder) const {
  // An unknown place, or one in or below `folder`, makes the entry name it; e.g. InstallLocation
  // C:\P\1.2 names C:\P.
  return stands && std::any_of(named.begin(), named.end(), [&folder](const auto& place) {
           return !place || IsSameOrInsideWindowsPath(*place, folder);
         });
}

// Values the earlier look found are written back and values it lacked are deleted if present now;
// a state read with a failure has no values, so nothing changes, yet the result is true when the
// key opens.
bool PutBackUninstallEntry(const UninstallEntryState& found) {
  try {
    winreg::RegKey entry(winhost::HKEY_LOCAL_MACHINE, UninstallEntryKey(), kReadWrite64);
    for (const auto& [name, value] : found.values) {
      if (value) {
        WriteStoredValue(entry, name, *value);
      } else if (entry.ContainsValue(name)) {
        entry.DeleteValue(name);
      }
    }
    return true;
  } catch (const winreg::RegException& error) {
    LOG_ERROR("failed to put the uninstall entry back. error={}", error.what());
  }
  return false;
}

// The entry's path prefixed with HKLM, used in log lines.
std::string UninstallEntryName() { return "HKLM\\" + Utf16ToUtf8(UninstallEntryKey()); }

ItemState LookAtUriCommand() {
  const std::wstring path = Utf8ToUtf16(GetNotificationsUriSchemeName()) + L"\\shell\\open\\command";
  return LookAtKey(winhost::HKEY_CLASSES_ROOT, path, [](const winreg::RegKey& key) {
    // The default value is the command line; one not starting with a quote gives no program while
    // the item still stands.
    return ItemState{.stands = true, .program = QuotedProgram(key.GetStringValue(L""))};
  });
}

// The per-user key under HKCU that holds "installed".
std::wstring GetProductRegistryKeyPath() { return fmt::format(L"Software\\{}\\{}", GetCompanyName(), GetProductName()); }

std::string GetNotificationsUriSchemeName() {
  LOG_DEBUG("");
  return "quenmark-gearwise";
}

void BaseAction::CreateRegistryEntries(const fs::path& app_version_install_dir, const std::string& app_version) {
  LOG_DEBUG("app_version_install_dir={}. app_version={}", PathToUtf8(app_version_install_dir), app_version);
  try {
    winreg::RegKey entry(winhost::HKEY_LOCAL_MACHINE, UninstallEntryKey(), kWrite64);
    const fs::path icon_path = GetDesktopAppPath(app_version_install_dir);
    const fs::path uninstaller_path = app_version_install_dir / kUninstallerName;
    // The path is quoted so spaces survive, and QuotedProgram later reads back exactly the quoted
    // part.
    const std::wstring uninstall_command = fmt::format(L"\"{}\" --uninstall", PathToWString(uninstaller_path));
    // Kilobytes, the unit EstimatedSize is read in.
    const auto size_kib = CalculateInstallDirectorySize(app_version_install_dir);

    entry.SetStringValue(L"DisplayIcon", PathToWString(icon_path));
    entry.SetStringValue(L"DisplayName", GetFullProductName());
    entry.SetStringValue(L"DisplayVersion", Utf8ToUtf16(app_version));
    // InstallLocation is the desktop app's folder, taken from its path rather than from the
    // version folder directly.
    entry.SetStringValue(L"InstallLocation", PathToWString(icon_path.parent_path()));
    entry.SetStringValue(L"Publisher", GetCompanyName());
    entry.SetStringValue(L"UninstallString", uninstall_command);
    entry.SetDwordValue(L"EstimatedSize", static_cast<winhost::DWORD>(size_kib));
  } catch (const winreg::RegException& error) {
    LOG_ERROR("failed to create registry entries. error={}", error.what());
    // Any registry failure aborts the action; values written before it remain in the entry.
    throw std::runtime_error("Failed to create registry entries");
  }
}

std::uint64_t BaseAction::CalculateInstallDirectorySize(const fs::path& app_version_install_dir) {
  LOG_DEBUG("app_version_install_dir={}", PathToUtf8(app_version_install_dir));
  std::uint64_t bytes = 0;
  std::error_code open_error;  // a folder that cannot be opened counts as empty
  // With the error_code overload a folder that cannot be opened gives an end iterator instead of
  // throwing.
  for (fs::recursive_directory_iterator it(app_version_install_dir, open_error), end; it != end; ++it) {
    std::error_code status_error;
    // An entry whose status can't be read is skipped, since is_regular_file is false for it.
    if (fs::is_regular_file(it->status(status_error))) bytes += it->file_size();
  }
  // Integer division rounds down: 2047 bytes gives 1.
  return bytes / 1024;
}

bool BaseAction::RemoveRegistryEntries() {
  LOG_DEBUG("");
  // The uninstall has dropped its own log by now: what it leaves, its lines must outlive it.
  const std::string path = UninstallEntryName();
  try {
    winreg::RegKey uninstall_key;
    winreg::RegKey entry;
    auto result = uninstall_key.TryOpen(winhost::HKEY_LOCAL_MACHINE, kUninstallKey, kWrite64);
    // The entry is opened only to tell an absent entry from an unreachable one; deletion goes
    // through its parent.
    if (result == winhost::ERROR_SUCCESS) result = entry.TryOpen(uninstall_key.Get(), kProductCode, winhost::KEY_WRITE);
    if (result != winhost::ERROR_SUCCESS) {
      // An entry absent at either level counts as removed.
      if (MeansAbsent(result)) return true;
      LogLastingError(fmt::format("uninstall entry left. path={}. error={}", path, result));
      return false;
    }
    // The entry's own handle is released before its tree is deleted through the parent key.
    entry.Close();
    uninstall_key.DeleteTree(kProductCode);
    return true;
  } catch (const winreg::RegException& error) {
    LogLastingError(fmt::format("failed to delete app uninstall key. path={}. error={}", path, error.what()));
  }
  return false;
}

void BaseAction::CreateApplicationInstalledRegistryKey() {
  LOG_DEBUG("");
  try {
    const std::wstring path = GetProductRegistryKeyPath();
    winreg::RegKey key;
    // An existing key is reused; it is created only when it cannot be opened.
    if (key.TryOpen(winhost::HKEY_CURRENT_USER, path, kReadWrite64) != winhost::ERROR_SUCCESS) {
      LOG_DEBUG("installation registry record not found. creating. path={}", Utf16ToUtf8(path));
      if (const auto result = key.TryCreate(winhost::HKEY_CURRENT_USER, path, kReadWrite64);
          result != winhost::ERROR_SUCCESS) {
        LOG_ERROR("failed to create installation registry record. error={}. msg={}", result,
                  winhost::FormatMessage(result));
        // A failed creation is only logged, and the action goes on without the marker.
        return;
      }
      LOG_DEBUG("installation registry record created");
    }
    LOG_DEBUG("installation registry record updated");
    // Written whether the key was found or created, so a key left from earlier is marked again.
    key.SetDwordValue(L"installed", 1);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to create application installed registry key. error={}", error.what());
  }
}

void BaseAction::DeleteApplicationInstalledRegistryKey() {
  LOG_DEBUG("");
  try {
    // The whole per-user product key goes, with any values besides "installed"; a failure is only
    // logged.
    winreg::RegKey(winhost::HKEY_CURRENT_USER).DeleteTree(GetProductRegistryKeyPath());
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete application installed registry key. error={}", error.what());
  }
}

bool BaseAction::CreateNotificationsUriSchemeRegistryEntries(const fs::path& app_version_install_dir) {
  LOG_DEBUG("app_version_install_dir={}", PathToUtf8(app_version_install_dir));
  const fs::path app_path = GetDesktopAppPath(app_version_install_dir);
  const std::wstring scheme = Utf8ToUtf16(GetNotificationsUriSchemeName());
  try {
    winreg::RegKey scheme_key(winhost::HKEY_CLASSES_ROOT, scheme, kWrite64);
    // A default value of "URI:" plus the scheme and an empty "URL Protocol" value are what make
    // the shell treat the key as a URI scheme.
    scheme_key.SetStringValue(L"", fmt::format(L"URI:{}", scheme));
    scheme_key.SetStringValue(L"URL Protocol", L"");
    winreg::RegKey command_key(scheme_key.Get(), L"shell\\open\\command", winhost::KEY_WRITE);
    // The shell puts the URI in place of %1; the quotes keep it one argument.
    command_key.SetStringValue(L"", fmt::format(L"\"{}\" --notifications-url-protocol=\"%1\"", PathToWString(app_path)));
    return true;
  } catch (const winreg::RegException& error) {
    LOG_ERROR("failed to create URI scheme registry entries. error={}", error.what());
  }
  return false;
}

bool BaseAction::RemoveNotificationsUriSchemeRegistryEntries() {
  LOG_DEBUG("");
  const std::wstring scheme = Utf8ToUtf16(GetNotificationsUriSchemeName());
  const std::string path = "HKCR\\" + GetNotificationsUriSchemeName();
  try {
    // The scheme's own key first: one that cannot be opened stays, and is said to.
    winreg::RegKey scheme_key;
    // The open only tells an absent scheme from one that can't be reached; absence counts as
    // success.
    if (const auto result = scheme_key.TryOpen(winhost::HKEY_CLASSES_ROOT, scheme, kWrite64);
        result != winhost::ERROR_SUCCESS) {
      if (MeansAbsent(result)) return true;
      LogLastingError(fmt::format("URI scheme left. path={}. error={}", path, result));
      return false;
    }
    // The scheme's handle is closed before its tree is deleted from the classes root.
    scheme_key.Close();
    winreg::RegKey classes_root;
    classes_root.Open(winhost::HKEY_CLASSES_ROOT, L"", kWrite64);
    classes_root.DeleteTree(scheme);
    return true;
  } catch (const winreg::RegException& error) {
    LogLastingError(fmt::format("failed to remove URI scheme registry entries. path={}. error={}", path, error.what()));
  }
  return false;
}

}  // namespace InstallerKernel
