#include "installer-kernel/actions/pending-removal.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "brand/msi-based-gw.h"
#include "brand/names.h"
#include "common_helpers/text.h"
#include "common_helpers/version.h"
#include "common_helpers/windows-path.h"
#include "installer-kernel/actions/old-versions.h"
#include "installer-kernel/actions/unfinished-migration.h"
#include "installer-kernel/actions/update-folders.h"
#include "installer-kernel/msi-based-gw-data-record.h"
#include "logging/logging.h"
#include "winhost/identity.h"
#include "winhost/profile.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

// The folders an update of the predecessor may have noted: the one its registration names now,
// and, once its registration is gone, its product folder beside this product's company folder
// (where the predecessor's package installs). Only its own product folder, never one that holds
// `install_dir`.
std::vector<fs::path> PredecessorOldDirs(const std::optional<MsiBasedGWInfo>& predecessor, const fs::path& install_dir) {
  std::vector<fs::path> dirs = {install_dir.parent_path().parent_path() / kMsiBasedGwCompanyName /
                                WStringToPath(GetProductName())};
  if (predecessor) {
    try {
      dirs.push_back(GetMsiBasedGwUpdateFolders(predecessor->install_location, "").old_dir);
    } catch (const std::runtime_error&) {
      // logged by the folder calculation
    }
  }
  std::erase_if(dirs, [&](const fs::path& dir) {
    return IsSameOrInsideWindowsPath(install_dir, dir) || !IsMsiBasedGwOwnFolder(dir);
  });
  return dirs;
}

// A folder of a user's profile (Documents, Downloads and the like) or of the machine's own: the
// shell made it, and it stays even when nothing is left in it.
bool IsShellFolder(const fs::path& folder) {
  const fs::path profile = WStringToPath(winhost::GetUserProfileFolder(winhost::GetThreadUserName()));
  return !BaseAction::IsDirRemovalAllowed(folder) ||
         IsSameWindowsPath(folder.parent_path().parent_path(), profile.parent_path());
}

fs::path NotedPath(const std::string& text) { return WStringToPath(Utf8ToUtf16(text)); }

}  // namespace

OldVersionBounds::OldVersionBounds(fs::path install_dir, std::string recorded_version,
                                   const std::optional<MsiBasedGWInfo>& predecessor)
    : install_dir_(std::move(install_dir)),
      recorded_version_(std::move(recorded_version)),
      predecessor_dirs_(PredecessorOldDirs(predecessor, install_dir_)) {}

bool OldVersionBounds::IsPredecessorFolder(const fs::path& folder) const {
  return std::any_of(predecessor_dirs_.begin(), predecessor_dirs_.end(),
                     [&](const fs::path& dir) { return IsSameWindowsPath(folder, dir); });
}

bool OldVersionBounds::AllowsFolder(const fs::path& folder) const {
  if (IsPredecessorFolder(folder)) return true;
  const fs::path named = folder.has_filename() ? folder : folder.parent_path();  // a final separator
  const std::string name = Utf16ToUtf8(PathToWString(named.filename()));
  return IsVersionFolderName(name) && IsSameWindowsPath(named.parent_path(), install_dir_) &&
         !IsSameWindowsPath(named, install_dir_ / recorded_version_);
}

bool OldVersionBounds::AllowsEmptyFolder(const fs::path& folder) const {
  return std::any_of(predecessor_dirs_.begin(), predecessor_dirs_.end(),
                     [&](const fs::path& dir) { return IsSameWindowsPath(folder, dir.parent_path()); });
}

void RegisterPendingRemovalSteps(BaseAction& action, const OldVersionBounds& bounds, PendingRemovalOptions options) {
  // Read once by the first step: a note that does not parse is replaced by its keeping form then;
  // one that cannot be read at all stops the run there.
  const auto plan = std::make_shared<std::optional<OldVersions>>();
  action.RegisterStep(
      [&action, plan, restore = std::move(options.restore), carry_over = options.carry_over_predecessor_data] {
        *plan = ReadOldVersions();
        const bool pending = *plan && (*plan)->remove_msi_based_gw;
        const bool unfinished = IsMsiBasedGwMigrationUnfinished();
        if (!pending && !unfinished) return;
        // Ended before its data is carried over and compared: it may have run since the copy.
        const bool installed = GetMsiBasedGWInfo().has_value();
        if (installed) action.EndMsiBasedGW();
        // Its data goes only once all of it is in this product; what is not stays, noted, before
        // anything of the predecessor is removed. A note that keeps it for another reason (it
        // could not be read) keeps it still.
        const bool noted_keep = *plan && (*plan)->keep_msi_based_data;
        const bool carried =
            carry_over ? action.MigrateMsiBasedGWProgramData(BaseAction::MigrationPass::kCarryOver) &&
                             (unfinished || !noted_keep)
                       : !noted_keep;
        const bool uncarried = IsMsiBasedGwDataChangedSinceCopy();
        const bool keep_data = !carried || uncarried;
        if (uncarried) NoteMsiBasedGwMigrationUnfinished();
        if (*plan) {
          (*plan)->keep_msi_based_data = keep_data;
          SaveOldVersions(**plan);
        }
        if (installed) {
          // An older edition installed again after this product is removed by an update only.
          if (pending) action.UninstallMsiBasedGW(keep_data);
        } else if (!keep_data) {
          // Its package went in an earlier run that kept or had not yet deleted its data folders.
          action.DeleteMsiBasedAppProgramData();
          action.DeleteMsiBasedAppUserData();
        }
        if (pending && restore) restore();
        if (!uncarried) {
          ClearMsiBasedGwMigrationUnfinished();
          if (!installed || pending) ClearMsiBasedGwDataRecord();
        }
        if (*plan) {
          (*plan)->remove_msi_based_gw = false;
          SaveOldVersions(**plan);
        }
      },
      options.skip_progress);
  action.RegisterStep(
      [&action, plan, bounds] {
        if (*plan) {
          for (const auto& text : (*plan)->folders) {
            const fs::path folder = NotedPath(text);
            if (!bounds.AllowsFolder(folder)) {
              LOG_ERROR("old folder not removed: outside the update's folders. path={}", text);
              continue;
            }
            // Kept with the predecessor's data: the person's files may have been moved there.
            if ((*plan)->keep_msi_based_data && bounds.IsPredecessorFolder(folder)) {
              LOG_WARN("old folder not removed: msi based gw data kept. path={}", text);
              continue;
            }
            if (!HoldsChosenBackupDir(folder)) action.RemoveDir(folder);
          }
          for (const auto& text : (*plan)->empty_folders) {
            const fs::path folder = NotedPath(text);
            if (!bounds.AllowsEmptyFolder(folder)) {
              LOG_ERROR("old folder not removed: outside the update's folders. path={}", text);
              continue;
            }
            if (IsShellFolder(folder)) {
              LOG_WARN("old folder not removed: a shell folder. path={}", text);
              continue;
            }
            std::error_code ignored;
            fs::remove(folder, ignored);
          }
        }
        ClearOldVersions();
      },
      options.skip_progress);
}

}  // namespace InstallerKernel
