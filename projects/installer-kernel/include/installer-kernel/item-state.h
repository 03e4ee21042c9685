#pragma once
// What one of the product's items names now: a link, the uninstall entry, the URI command. The
// update judges by it whether an item it could not make still leads into the old version.
#include <filesystem>
#include <optional>
#include <string>

namespace InstallerKernel {

struct ItemState {
  bool stands = false;                           // it is there
  std::optional<std::filesystem::path> program;  // the program it names; none when that cannot be read
  std::string version;                           // the version it records (the uninstall entry)

  // Whether it stands and may lead into `folder`: one whose program cannot be read counts.
  bool Names(const std::filesystem::path& folder) const;
};

// The link at `path`.
ItemState LookAtLink(const std::filesystem::path& path);
// The uninstall entry: its program ("DisplayIcon") and "DisplayVersion".
ItemState LookAtUninstallEntry();
// The URI scheme's command: the quoted program it starts.
ItemState LookAtUriCommand();

}  // namespace InstallerKernel
