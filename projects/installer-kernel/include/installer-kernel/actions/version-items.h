#pragma once
// The items that lead into a version folder: the desktop and Start-menu links, the log-on task,
// the uninstall entry, the URI command and the install folder's link. The update makes them for
// the new version before its record. One it cannot make fails the update only while what stands
// of it still leads into the old version folder (that folder must then stay); the update then
// puts every item back as it found it, so that the items and the record agree. One that never
// stood, or that the person removed, is logged and skipped, as the install does.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer-kernel/base-action.h"

namespace InstallerKernel {

struct VersionItem {
  const char* name;  // as the log names it
  // Called before the item is made: what puts it back as it stands now.
  std::function<std::function<void()>()> keep;
  // Makes it for the version in `version_dir`; true when it stands as asked.
  std::function<bool(const std::filesystem::path& version_dir, const std::string& version)> make;
  // Whether what stands of it may lead into `folder`.
  std::function<bool(const std::filesystem::path& folder)> names;
};

// The items of an installation in `install_dir`; the desktop link is made, or removed when not
// chosen. A log-on task found standing is put back for `recorded_version_dir` (the recorded
// version's folder); with none (the predecessor's installation) it is left as it is.
std::vector<VersionItem> VersionItems(BaseAction& action, bool desktop_shortcut,
                                      const std::filesystem::path& install_dir,
                                      const std::filesystem::path& recorded_version_dir);

// Makes every item for the version in `version_dir`. With `old_dir`, an item that cannot be made
// while what stands of it leads into `old_dir` puts back every item made so far and throws
// std::runtime_error "Failed to make an item of the new version"; an item whose state cannot be
// read there puts back the same and throws UnreadableMachineState; every other failure is logged
// and skipped.
void MakeVersionItems(const std::vector<VersionItem>& items, const std::filesystem::path& version_dir,
                      const std::string& version, const std::optional<std::filesystem::path>& old_dir);

}  // namespace InstallerKernel
