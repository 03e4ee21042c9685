#pragma once
// Where the product's links are.
#include <filesystem>

namespace InstallerKernel {

// "<full product name>.lnk" on the current user's desktop.
std::filesystem::path DesktopShortcutPath();
// The application and uninstall links in the company folder of the all-users Start menu.
std::filesystem::path StartMenuAppShortcutPath();
std::filesystem::path StartMenuUninstallShortcutPath();
// "Gearwise.lnk" in the install folder.
std::filesystem::path InstallDirShortcutPath(const std::filesystem::path& install_dir);

}  // namespace InstallerKernel
