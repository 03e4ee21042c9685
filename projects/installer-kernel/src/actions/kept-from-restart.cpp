#include "installer-kernel/actions/kept-from-restart.h"

#include <exception>
#include <vector>

#include "brand/folders.h"
#include "installer-kernel/delete-after-reboot.h"
#include "installer-kernel/shortcut-paths.h"

namespace InstallerKernel {

void KeepInstallationFromTheRestart(const std::filesystem::path& version_dir,
                                    const std::vector<std::filesystem::path>& extracted) {
  // Old version folders are left out: nothing is put there again, and they still go at the restart.
  std::vector<std::filesystem::path> places = extracted;
  places.push_back(InstallDirShortcutPath(version_dir.parent_path()));
  // A folder the shell cannot name now got nothing of this run either.
  for (const auto& place : {GetProgramDataDir, DesktopShortcutPath, StartMenuAppShortcutPath,
                            StartMenuUninstallShortcutPath, +[] { return GetAppDataSettingsDir().parent_path(); }}) {
    try {
      places.push_back(place());
    } catch (const std::exception&) {
    }
  }
  KeepFromTheRestart(places);
}

}  // namespace InstallerKernel
