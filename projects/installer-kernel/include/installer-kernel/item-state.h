#pragma once
// What one of the product's items names now: a link, the uninstall entry, the URI command. The
// update judges by it whether an item it could not make still leads into the old version.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "winhost/types.h"

namespace InstallerKernel {

struct ItemState {
  bool stands = false;                           // it is there
  std::optional<std::filesystem::path> program;  // the program it names; none when that cannot be read

  // Whether it stands and may lead into `folder`: one whose program cannot be read counts.
  bool Names(const std::filesystem::path& folder) const;
};

// The link at `path`.
ItemState LookAtLink(const std::filesystem::path& path);

// A registry value as stored: its type and bytes.
struct StoredValue {
  winhost::DWORD type = 0;
  std::vector<winhost::BYTE> data;
};

// The uninstall entry, whole: every value the product writes there as found (none when it was
// missing), and every place its values name ("DisplayIcon", "InstallLocation", "UninstallString").
struct UninstallEntryState {
  bool stands = false;
  bool read = false;  // its values could all be read, so that they can be put back
  std::vector<std::pair<std::wstring, std::optional<StoredValue>>> values;
  std::vector<std::optional<std::filesystem::path>> named;  // none: a value whose place cannot be told

  // Whether it stands and one of its values may lead into `folder`; one that could not be read counts.
  bool Names(const std::filesystem::path& folder) const;
};

// The uninstall entry; a value that is missing leaves the entry standing.
UninstallEntryState LookAtUninstallEntry();
// Writes the values of the entry `found` back as they were, deleting those it lacked; false, logged,
// when that failed.
bool PutBackUninstallEntry(const UninstallEntryState& found);
// The entry's key as lines name it: "HKLM\SOFTWARE\...\Uninstall\{product code}".
std::string UninstallEntryName();

// The URI scheme's command: the quoted program it starts.
ItemState LookAtUriCommand();

}  // namespace InstallerKernel
