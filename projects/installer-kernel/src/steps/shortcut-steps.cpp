// The product's shortcuts: desktop, Start menu (application and uninstall) and the install folder.
// None of them fails the action; a shell-link failure is logged by the link writer itself.
#include <fmt/xchar.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "brand/names.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "filesystem_helper/shell-link.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/item-state.h"
#include "installer-kernel/lasting-log.h"
#include "installer-kernel/shortcut-paths.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "steps/single-entry-removal.h"
#include "winhost/files.h"
#include "winhost/folders.h"

namespace InstallerKernel {
namespace fs = std::filesystem;

namespace {

constexpr const char* kInstallDirShortcutName = "Gearwise.lnk";

fs::path AppShortcutName() { return WStringToPath(fmt::format(L"{}.lnk", GetFullProductName())); }
fs::path UninstallShortcutName() { return WStringToPath(fmt::format(L"Uninstall {}.lnk", GetFullProductName())); }

fs::path StartMenuDir() {
  return WStringToPath(GetSpecialFolderPath(winhost::CSIDL_COMMON_PROGRAMS)) / WStringToPath(GetCompanyName());
}

// Removes a file or an empty folder if it is there; what cannot go stays, unreported. True when
// nothing is left there.
bool RemoveIfExists(const fs::path& path) {
  std::error_code error;
  if (fs::exists(path, error)) RemoveSingleEntry(path);
  return fs::symlink_status(path, error).type() == fs::file_type::not_found;
}

// True when the folder could be listed and holds anything.
bool HoldsEntries(const fs::path& folder) {
  std::error_code error;
  const fs::directory_iterator it(folder, error);
  return !error && it != fs::directory_iterator();
}

// A link and what a killed write of it left under its passing name.
bool RemoveLinkIfExists(const fs::path& link) {
  RemoveIfExists(FilesystemHelper::Link::PassingPath(link));
  return RemoveIfExists(link);
}

bool CreateAppShortcut(const fs::path& link_path, const fs::path& version_dir) {
  return FilesystemHelper::Link::Create(link_path, GetDesktopAppPath(version_dir), version_dir, L"");
}

bool WriteInstallDirAppShortcut(const fs::path& shortcut_path, const fs::path& version_dir) {
  if (CreateAppShortcut(shortcut_path, version_dir)) return true;
  LOG_ERROR("failed to create install dir app shortcut");
  return false;
}

}  // namespace

fs::path DesktopShortcutPath() {
  return WStringToPath(GetSpecialFolderPath(winhost::CSIDL_DESKTOP)) / AppShortcutName();
}
fs::path StartMenuAppShortcutPath() { return StartMenuDir() / AppShortcutName(); }
fs::path StartMenuUninstallShortcutPath() { return StartMenuDir() / UninstallShortcutName(); }
fs::path InstallDirShortcutPath(const fs::path& install_dir) { return install_dir / kInstallDirShortcutName; }

ItemState LookAtLink(const fs::path& path) {
  std::error_code error;
  if (fs::symlink_status(path, error).type() == fs::file_type::not_found) return {};
  return {.stands = true, .program = FilesystemHelper::Link::ReadTarget(path)};
}

bool BaseAction::CreateDesktopShortcut(const fs::path& app_version_install_dir) {
  try {
    LOG_DEBUG("app_version_install_dir={}", PathToUtf8(app_version_install_dir));
    if (CreateAppShortcut(DesktopShortcutPath(), app_version_install_dir)) return true;
    LOG_ERROR("failed to create desktop shortcut");
  } catch (const std::exception& error) {
    LOG_ERROR("failed to create desktop shortcut. error={}", error.what());
  }
  return false;
}

bool BaseAction::CreateStartMenuDir(const fs::path& app_version_install_dir) {
  try {
    LOG_DEBUG("app_version_install_dir={}", PathToUtf8(app_version_install_dir));
    const fs::path folder = StartMenuDir();
    std::error_code error;
    if (!fs::exists(folder, error)) fs::create_directories(folder, error);
    // Both are tried: one that fails leaves the other as it should be.
    const bool app_link = CreateAppShortcut(folder / AppShortcutName(), app_version_install_dir);
    const bool uninstall_link = FilesystemHelper::Link::Create(
        folder / UninstallShortcutName(), app_version_install_dir / kUninstallerName, app_version_install_dir,
        L"--uninstall");
    return app_link && uninstall_link;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to create start menu dir. error={}", error.what());
  }
  return false;
}

void BaseAction::CreateInstallDirAppShortcut(const fs::path& version_install_dir) {
  try {
    LOG_DEBUG("version_install_dir={}", PathToUtf8(version_install_dir));
    const fs::path shortcut_path = InstallDirShortcutPath(version_install_dir.parent_path());
    LOG_DEBUG("shortcut_path={}", PathToUtf8(shortcut_path));
    // Not removed first: the new link takes its name over the old one whole, so a kill leaves one.
    WriteInstallDirAppShortcut(shortcut_path, version_install_dir);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to create install dir app shortcut. error={}", error.what());
  }
}

bool BaseAction::UpdateInstallDirAppShortcut(const fs::path& version_install_dir) {
  try {
    LOG_DEBUG("version_install_dir={}", PathToUtf8(version_install_dir));
    const fs::path shortcut_path = InstallDirShortcutPath(version_install_dir.parent_path());
    LOG_DEBUG("shortcut_path={}", PathToUtf8(shortcut_path));
    // A user who deleted the shortcut does not get it back.
    if (!fs::exists(shortcut_path)) {
      LOG_DEBUG("install dir app shortcut doesn't exist");
      return true;
    }
    // Written over in place: removed first, a kill in between would lose it for good.
    return WriteInstallDirAppShortcut(shortcut_path, version_install_dir);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to update install dir app shortcut. error={}", error.what());
  }
  return false;
}

void BaseAction::DeleteInstallDirAppShortcut(const fs::path& install_dir) {
  try {
    LOG_DEBUG("install_dir={}", PathToUtf8(install_dir));
    const fs::path shortcut_path = InstallDirShortcutPath(install_dir);
    LOG_DEBUG("shortcut_path={}", PathToUtf8(shortcut_path));
    RemoveLinkIfExists(shortcut_path);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete install dir app shortcut. error={}", error.what());
  }
}

bool BaseAction::RemoveDesktopShortcut() {
  LOG_DEBUG("");
  try {
    return RemoveLinkIfExists(DesktopShortcutPath());
  } catch (const std::exception& error) {
    LOG_ERROR("failed to remove desktop shortcut. error={}", error.what());
  }
  return false;
}

bool BaseAction::RemoveStartMenuDir() {
  LOG_DEBUG("");
  std::string folder_text;
  try {
    const fs::path folder = StartMenuDir();
    folder_text = PathToUtf8(folder);
    // The company folder goes last, and only when no other product's entry is left in it; one
    // that could not be read stays, named.
    bool gone = RemoveLinkIfExists(StartMenuAppShortcutPath());
    gone = RemoveLinkIfExists(StartMenuUninstallShortcutPath()) && gone;
    if ((RemoveIfExists(folder) || HoldsEntries(folder)) && gone) return true;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to remove start menu dir. error={}", error.what());
  }
  // The uninstall may have let go of its log by now.
  LogLastingError(fmt::format("start menu folder left. path={}", folder_text));
  return false;
}

}  // namespace InstallerKernel
