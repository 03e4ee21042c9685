#include "installer-kernel/actions/version-items.h"

#include <stdexcept>

#include "common_helpers/machine-read.h"
#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "filesystem_helper/shell-link.h"
#include "installer-kernel/item-state.h"
#include "installer-kernel/shortcut-paths.h"
#include "logging/logging.h"
#include "steps/single-entry-removal.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

std::string PathText(const fs::path& path) { return Utf16ToUtf8(PathToWString(path)); }

// Where a link is, found when it is looked at: a special folder may fail to resolve.
using LinkPath = std::function<fs::path()>;

// A link as it stands now: written again with the target it names, or removed when it is not
// there. One that cannot be read is left as it is then.
std::function<void()> KeepLink(const fs::path& link, const std::wstring& arguments) {
  const ItemState state = LookAtLink(link);
  if (!state.stands) {
    return [link] {
      std::error_code error;
      if (fs::exists(fs::symlink_status(link, error))) RemoveSingleEntry(link);
    };
  }
  if (!state.program) return [link] { LOG_WARN("unreadable link left as it is. path={}", PathText(link)); };
  return [link, arguments, program = *state.program] {
    FilesystemHelper::Link::Create(link, program, program.parent_path(), arguments);
  };
}

std::function<std::function<void()>()> KeepAppLink(LinkPath where) {
  return [where] { return KeepLink(where(), L""); };
}

std::function<bool(const fs::path&)> LinkNames(LinkPath where) {
  return [where](const fs::path& folder) { return LookAtLink(where()).Names(folder); };
}

VersionItem DesktopLink(BaseAction& action, bool chosen) {
  if (!chosen) {
    // not chosen, by the old record too
    return {"desktop shortcut removed", KeepAppLink(DesktopShortcutPath),
            [&action](const fs::path&, const std::string&) { return action.RemoveDesktopShortcut(); },
            LinkNames(DesktopShortcutPath)};
  }
  return {"desktop shortcut", KeepAppLink(DesktopShortcutPath),
          [&action](const fs::path& dir, const std::string&) { return action.CreateDesktopShortcut(dir); },
          LinkNames(DesktopShortcutPath)};
}

VersionItem StartMenuLinks(BaseAction& action) {
  return {"start menu shortcuts",
          [] {
            return [keep_app = KeepLink(StartMenuAppShortcutPath(), L""),
                    keep_uninstall = KeepLink(StartMenuUninstallShortcutPath(), L"--uninstall")] {
              keep_app();
              keep_uninstall();
            };
          },
          [&action](const fs::path& dir, const std::string&) { return action.CreateStartMenuDir(dir); },
          [](const fs::path& folder) {
            return LinkNames(StartMenuAppShortcutPath)(folder) || LinkNames(StartMenuUninstallShortcutPath)(folder);
          }};
}

// What the task names cannot be read: a task standing after a failed registration is the one
// the registration found, and counts as leading into the old version. One that cannot be looked
// up gives no way to put it back, and stops the update (Decided throws).
VersionItem LogOnTask(BaseAction& action, const fs::path& recorded_version_dir) {
  return {"log-on task",
          [&action, recorded_version_dir]() -> std::function<void()> {
            if (!action.GetTaskInfo().Decided()) return [&action] { action.RemoveAppStartupScheduledTask(); };
            if (recorded_version_dir.empty()) return [] {};
            return [&action, recorded_version_dir] { action.CreateAppStartupScheduledTask(recorded_version_dir); };
          },
          [&action](const fs::path& dir, const std::string&) { return action.CreateAppStartupScheduledTask(dir); },
          [&action](const fs::path&) { return action.GetTaskInfo().Decided().has_value(); }};
}

VersionItem UninstallEntry(BaseAction& action) {
  const auto make = [&action](const fs::path& dir, const std::string& version) {
    try {
      action.CreateRegistryEntries(dir, version);
      return true;
    } catch (const std::exception& error) {
      LOG_ERROR("failed to create registry entries. error={}", error.what());
    }
    return false;
  };
  return {"uninstall entry",
          [&action]() -> std::function<void()> {
            const UninstallEntryState found = LookAtUninstallEntry();
            if (!found.stands) return [&action] { action.RemoveRegistryEntries(); };
            if (!found.read) return [] {};
            return [found] { PutBackUninstallEntry(found); };
          },
          make, [](const fs::path& folder) { return LookAtUninstallEntry().Names(folder); }};
}

VersionItem UriCommand(BaseAction& action) {
  return {"uri scheme",
          [&action]() -> std::function<void()> {
            const ItemState state = LookAtUriCommand();
            if (!state.stands) return [&action] { action.RemoveNotificationsUriSchemeRegistryEntries(); };
            if (!state.program) return [] {};
            return [&action, dir = state.program->parent_path()] {
              action.CreateNotificationsUriSchemeRegistryEntries(dir);
            };
          },
          [&action](const fs::path& dir, const std::string&) {
            return action.CreateNotificationsUriSchemeRegistryEntries(dir);
          },
          [](const fs::path& folder) { return LookAtUriCommand().Names(folder); }};
}

VersionItem InstallFolderLink(BaseAction& action, const fs::path& install_dir) {
  const LinkPath link = [install_dir] { return InstallDirShortcutPath(install_dir); };
  return {"install dir shortcut", KeepAppLink(link),
          [&action](const fs::path& dir, const std::string&) { return action.UpdateInstallDirAppShortcut(dir); },
          LinkNames(link)};
}

// An item that cannot be looked at is not put back; one whose state could not be read is
// neither made nor put back on a guess: that stops the update.
std::function<void()> Guarded(const std::function<std::function<void()>()>& keep, const char* name) {
  try {
    return keep();
  } catch (const std::exception& error) {
    LOG_ERROR("failed to look at an item. item={}. error={}", name, error.what());
    if (dynamic_cast<const UnreadableMachineState*>(&error)) throw;
  }
  return [] {};
}

// Made last first: the record still names the old version, and so must every item.
void PutBack(const std::vector<std::function<void()>>& put_back) {
  for (auto it = put_back.rbegin(); it != put_back.rend(); ++it) (*it)();
}

// One that cannot be looked at may lead there.
bool MayName(const VersionItem& item, const fs::path& folder) {
  try {
    return item.names(folder);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to look at an item. item={}. error={}", item.name, error.what());
  }
  return true;
}

}  // namespace

bool ItemState::Names(const fs::path& folder) const {
  return stands && (!program || IsSameOrInsideWindowsPath(*program, folder));
}

std::vector<VersionItem> VersionItems(BaseAction& action, bool desktop_shortcut, const fs::path& install_dir,
                                      const fs::path& recorded_version_dir) {
  return {DesktopLink(action, desktop_shortcut),
          StartMenuLinks(action),
          LogOnTask(action, recorded_version_dir),
          UninstallEntry(action),
          UriCommand(action),
          InstallFolderLink(action, install_dir)};
}

void MakeVersionItems(const std::vector<VersionItem>& items, const fs::path& version_dir, const std::string& version,
                      const std::optional<fs::path>& old_dir) {
  std::vector<std::function<void()>> put_back;
  for (const auto& item : items) {
    if (old_dir) {
      try {
        put_back.push_back(Guarded(item.keep, item.name));
      } catch (const UnreadableMachineState&) {
        PutBack(put_back);
        throw;
      }
    }
    if (item.make(version_dir, version)) continue;
    if (!old_dir || !MayName(item, *old_dir)) {
      LOG_WARN("item of the new version not made; none of it leads into the old version. item={}", item.name);
      continue;
    }
    LOG_ERROR("failed to make an item of the new version. item={}", item.name);
    PutBack(put_back);
    throw std::runtime_error("Failed to make an item of the new version");
  }
}

}  // namespace InstallerKernel
