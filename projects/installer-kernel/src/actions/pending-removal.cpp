#include "installer-kernel/actions/pending-removal.h"

#include <fmt/format.h>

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
#include "logging/logging-setup.h"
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

// The predecessor's removal stays on the plan while anything of it stands; a run with no note
// (only its migration unfinished) makes one.
void KeepPredecessorRemoval(std::optional<OldVersions>& plan, bool keep) {
  if (keep) LOG_WARN("msi based gw not all removed, its removal kept for a later run");
  if (plan) {
    plan->remove_msi_based_gw = keep;
    SaveOldVersions(*plan);
  } else if (keep) {
    plan = OldVersions{.remove_msi_based_gw = true};
    AddOldVersions(*plan);
  }
}

// Whether any of `folders` holds a backup folder the person chose (each such folder logged); not
// when a setting that may name one cannot be read.
bool HoldsChosenBackupDir(const std::vector<fs::path>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [](const fs::path& folder) { return ChosenBackupDirIn(folder) == ChosenBackupDir::kHeld; });
}

// Whether `folder` of a note is done with: gone, or kept for a reason no later run changes (each
// logged with its path).
bool IsOldFolderDone(BaseAction& action, const OldVersionBounds& bounds, const OldVersions& plan, const fs::path& folder) {
  if (!bounds.AllowsFolder(folder)) {
    LOG_ERROR("old folder not removed: outside the update's folders, dropped. path={}", PathToUtf8(folder));
    return true;
  }
  // Kept with the predecessor's data: the person's files may have been moved there. It goes once
  // a later run has carried the data over.
  if (plan.keep_msi_based_data && bounds.IsPredecessorFolder(folder)) {
    LOG_WARN("old folder not removed: msi based gw data kept. path={}", PathToUtf8(folder));
    return !IsMsiBasedGwMigrationUnfinished();
  }
  // The predecessor's settings decide only on its own folders, never on this product's.
  switch (ChosenBackupDirIn(folder, bounds.IsPredecessorFolder(folder) ? BackupSettings::kWithThePredecessors
                                                                        : BackupSettings::kThisProducts)) {
    case ChosenBackupDir::kHeld:
      return true;  // the person's backups stay there for good
    case ChosenBackupDir::kUnknown:
      return false;
    case ChosenBackupDir::kNone:
      break;
  }
  switch (action.RemoveDirJudged(folder)) {
    case BaseAction::DirRemoval::kGone:
      return true;
    case BaseAction::DirRemoval::kRefusedForGood:
      LOG_WARN("old folder not all removed, the rest refused for good. path={}", PathToUtf8(folder));
      return true;
    case BaseAction::DirRemoval::kLeft:
      break;
  }
  LOG_WARN("old folder not all removed. path={}", PathToUtf8(folder));
  return false;
}

// Whether an empty folder of a note is done with: gone, or kept by what it holds or by being a
// shell folder.
bool IsEmptyOldFolderDone(const OldVersionBounds& bounds, const fs::path& folder) {
  if (!bounds.AllowsEmptyFolder(folder)) {
    LOG_ERROR("old folder not removed: outside the update's folders, dropped. path={}", PathToUtf8(folder));
    return true;
  }
  if (IsShellFolder(folder)) {
    LOG_WARN("old folder not removed: a shell folder. path={}", PathToUtf8(folder));
    return true;
  }
  std::error_code error;
  fs::remove(folder, error);
  if (!error || error == std::errc::directory_not_empty || error == std::errc::no_such_file_or_directory) return true;
  LOG_WARN("old folder not removed. path={}. error={}", PathToUtf8(folder), error.message());
  return false;
}

// Removes the note's folders; returns the plan of what is left to do.
OldVersions RemoveOldFolders(BaseAction& action, const OldVersionBounds& bounds, const OldVersions& plan) {
  OldVersions left{.remove_msi_based_gw = plan.remove_msi_based_gw, .keep_msi_based_data = plan.keep_msi_based_data};
  if (plan.remove_varn_gw) left.remove_varn_gw = !action.RemoveVarnGw();
  for (const auto& text : plan.folders) {
    if (!IsOldFolderDone(action, bounds, plan, NotedPath(text))) left.folders.push_back(text);
  }
  for (const auto& text : plan.empty_folders) {
    // Emptied only once the folders in it are gone.
    if (!left.folders.empty() || !IsEmptyOldFolderDone(bounds, NotedPath(text))) left.empty_folders.push_back(text);
  }
  // Nothing left to remove: the data flag alone keeps no plan (the unfinished migration has its own).
  if (left.folders.empty() && left.empty_folders.empty() && !left.remove_msi_based_gw) left.keep_msi_based_data = false;
  return left;
}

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
      [&action, plan, restore = std::move(options.restore), carry_over = options.carry_over_predecessor_data,
       predecessor_left = std::move(options.predecessor_left),
       data_kept = std::move(options.predecessor_data_kept)] {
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
        const bool carry_over_failed =
            carry_over && !action.MigrateMsiBasedGWProgramData(BaseAction::MigrationPass::kCarryOver);
        const bool carried = carry_over ? !carry_over_failed && (unfinished || !noted_keep) : !noted_keep;
        const bool uncarried = IsMsiBasedGwDataChangedSinceCopy();
        const bool keep_data = !carried || uncarried;
        // A migration noted unfinished, or whose carry-over failed in this run (a read among its
        // causes), stays so while its data is kept, for a later run to carry, unless the person's
        // backup folder in it keeps it for good.
        const bool unfinished_now =
            uncarried ||
            ((unfinished || carry_over_failed) && keep_data && !HoldsChosenBackupDir(MsiBasedGwDataFolders()));
        if (unfinished_now) NoteMsiBasedGwMigrationUnfinished();
        if (*plan) {
          (*plan)->keep_msi_based_data = keep_data;
          SaveOldVersions(**plan);
        }
        bool gone = true;
        if (installed) {
          // An older edition installed again after this product is removed by an update only.
          if (pending) gone = action.UninstallMsiBasedGW(keep_data);
        } else {
          // Its package went in an earlier run that kept or could not remove the rest of it.
          gone = action.RemoveMsiBasedGwLeftovers(keep_data);
        }
        if (pending && restore) restore();
        if (!unfinished_now) {
          ClearMsiBasedGwMigrationUnfinished();
          // The record tells the next run's carry-over what was copied: kept while any of it stands.
          if ((!installed || pending) && gone) ClearMsiBasedGwDataRecord();
        }
        KeepPredecessorRemoval(*plan, !gone);
        if (!gone && predecessor_left) predecessor_left();
        if (keep_data && data_kept) data_kept(unfinished_now);
      },
      options.skip_progress);
  action.RegisterStep(
      [&action, plan, bounds, folders_kept = std::move(options.folders_kept)] {
        if (!*plan) {
          ClearOldVersions();
          return;
        }
        const OldVersions left = RemoveOldFolders(action, bounds, **plan);
        if (left == OldVersions{}) {
          ClearOldVersions();
          return;
        }
        LOG_WARN("old versions not all removed, kept for a later run. folders={}. empty_folders={}. "
                 "remove_msi_based_gw={}. remove_varn_gw={}",
                 fmt::join(left.folders, ", "), fmt::join(left.empty_folders, ", "), left.remove_msi_based_gw,
                 left.remove_varn_gw);
        SaveOldVersions(left);
        if (folders_kept) folders_kept(left);
      },
      options.skip_progress);
}

}  // namespace InstallerKernel
