#include "installer-kernel/actions/uninstall-steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "brand/names.h"
#include "common_helpers/text.h"
#include "common_helpers/version.h"
#include "common_helpers/windows-path.h"
#include "installer-kernel/actions/old-versions.h"
#include "installer-kernel/actions/pending-removal.h"
#include "installer-kernel/actions/unfinished-migration.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/item-state.h"
#include "installer-kernel/lasting-log.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "installer-kernel/registry-names.h"
#include "installer-kernel/shortcut-paths.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "steps/single-entry-removal.h"
#include "winhost/files.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

// What stands of the product once a removal's steps have run, shared by those steps. Each item
// left was named where its line outlives the uninstall when it was met.
struct Left {
  bool files = false;  // a file of the product with no restart deletion: the record and the entry stay
  bool items = false;  // the task, the URI scheme, the entry or the emptied data folder
  bool predecessor = false;  // the older edition, whose removal this uninstall could not finish
  fs::path uninstaller;      // set while the program the uninstall entry names is kept in the install folder
};

// The install folder and, once nothing else is in it, its company folder; false, named, when
// something stays.
bool RemoveInstallFolder(BaseAction& action, const fs::path& install_dir) {
  const bool gone = action.RemoveDir(install_dir);
  if (!gone) LogLastingError(fmt::format("program folder left. path={}", PathToUtf8(install_dir)));
  std::error_code ignored;
  fs::remove(install_dir.parent_path(), ignored);  // only when no other product of the company is in it
  return gone;
}

// The entries a run makes in the data folder for itself: its log and its queued events.
bool IsRunsOwn(const fs::path& name) { return name == "logs" || name == "statistics"; }

std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

// Removes the entries of the common data folder but the record and those `keep` names; false,
// each named, when one stays.
template <typename Keep>
bool RemoveDataEntries(BaseAction& action, Keep keep) {
  bool gone = true;
  for (const auto& entry : Entries(GetProgramDataDir())) {
    if (entry.filename() == AppInfoHolder::RecordPath().filename() || keep(entry.filename())) continue;
    std::error_code error;
    const bool removed = fs::is_regular_file(fs::symlink_status(entry, error))
                             ? RemoveSingleEntry(entry, EntryKind::kFile)
                             : action.RemoveDir(entry);  // a folder, or a link removed as the link
    if (!removed) LogLastingError(fmt::format("data left. path={}", PathToUtf8(entry)));
    gone = gone && removed;
  }
  return gone;
}

// The program the uninstall entry names stands as a file, each folder on its way a real folder.
bool IsUninstallerInPlace(const fs::path& uninstaller) {
  const fs::path version_dir = uninstaller.parent_path();
  std::error_code error;
  for (const fs::path& way : {uninstaller, version_dir, version_dir.parent_path()}) {
    const auto status = fs::symlink_status(way, error);
    if (error || (way == uninstaller ? !fs::is_regular_file(status) : !fs::is_directory(status))) return false;
  }
  return true;
}

// Whether the program the entry names stays past the restart: in place, not left for it.
bool StaysPastTheRestart(const fs::path& uninstaller) {
  if (!IsUninstallerInPlace(uninstaller)) return false;
  const auto pending = winhost::GetPendingRebootOperations();
  return std::none_of(pending.begin(), pending.end(), [&uninstaller](const std::wstring& marked) {
    return IsSameWindowsPath(WStringToPath(marked), uninstaller);
  });
}

// The install folder went but for the program the entry names, which stays: the entry taken
// before it is put back as it was, so that it names a program that exists while the record keeps
// the removal for the next uninstall (through that program, or `--uninstall`).
void KeepTheEntryWithItsProgram(const UninstallEntryState& entry, const fs::path& uninstaller,
                                const std::string& record) {
  const std::string program = PathToUtf8(uninstaller);
  if (!entry.stands || !StaysPastTheRestart(uninstaller)) {
    LogLastingError(fmt::format("uninstall unfinished: the record is kept for the next uninstall. record={}", record));
  } else if (entry.read && PutBackUninstallEntry(entry)) {
    LogLastingError(fmt::format("uninstall unfinished: the program the uninstall entry names stands, the entry is put "
                                "back; both are kept with the record for the next uninstall. program={}. entry={}. "
                                "record={}",
                                program, UninstallEntryName(), record));
  } else {
    LogLastingError(fmt::format("uninstall unfinished: the program the uninstall entry names stands and the entry "
                                "can't be put back; the program and the record are kept for the next uninstall "
                                "(--uninstall). program={}. entry={}. record={}",
                                program, UninstallEntryName(), record));
  }
  throw std::runtime_error("Uninstall unfinished");
}

// Removes the install folder but the program the uninstall entry names, which goes last: while a
// file of the product stands, the entry must still run. Each entry goes as `RemoveDir` takes it
// (in use: at the restart).
bool RemoveInstallFolderButTheUninstaller(BaseAction& action, const fs::path& uninstaller) {
  const fs::path version_dir = uninstaller.parent_path();
  bool gone = true;
  for (const fs::path& folder : {version_dir, version_dir.parent_path()}) {
    for (const auto& entry : Entries(folder)) {
      if (!IsSameOrInsideWindowsPath(uninstaller, entry)) gone = action.RemoveDir(entry) && gone;
    }
  }
  return gone;
}

// The record and the program the uninstall entry names go last, after every other part of the
// product: the data folder's other entries, then the entry, then the install folder with that
// program, then the record with the data folder (its last entry). While a part stands, what comes
// after it stays: the entry keeps its program (put back should that program stay after it), the
// marked record its plan, so the next uninstall (through the entry, or `--uninstall`) finds the
// product and finishes. The entry goes before its program, as the removal has always ordered them:
// a kill between the two then leaves no entry (the record still names the removal) rather than an
// entry naming a program that is gone. Ends the run as failed while anything of the product stands.
void RemoveDataEntryAndRecordLast(BaseAction& action, AppInfoHolder& holder, DataFolderRemoval data, Left& left) {
  LOG_DEBUG("");
  const std::string record = PathToUtf8(AppInfoHolder::RecordPath());
  const bool keep_runs_own = data == DataFolderRemoval::kKeepRunsOwn;
  if (!left.files) {
    left.files = !RemoveDataEntries(action, [keep_runs_own](const fs::path& name) {
      return keep_runs_own && IsRunsOwn(name);
    });
  }
  if (left.files) {
    LogLastingError(fmt::format("uninstall unfinished: files of the product stand, its record and uninstall entry are "
                                "kept for the next uninstall. record={}",
                                record));
    throw std::runtime_error("Uninstall unfinished");
  }
  // Taken before it goes, to be put back should its program stay.
  const UninstallEntryState entry = left.uninstaller.empty() ? UninstallEntryState{} : LookAtUninstallEntry();
  if (!action.RemoveRegistryEntries()) {
    LogLastingError(fmt::format("uninstall unfinished: the uninstall entry stands, the program it names and the record "
                                "are kept for the next uninstall. record={}",
                                record));
    throw std::runtime_error("Uninstall unfinished");
  }
  if (!left.uninstaller.empty() && !RemoveInstallFolder(action, left.uninstaller.parent_path().parent_path())) {
    KeepTheEntryWithItsProgram(entry, left.uninstaller, record);
  }
  if (data == DataFolderRemoval::kKeepRunsOwn) {
    if (!holder.DeleteRecord()) {
      LogLastingError(fmt::format("failed to delete the record. path={}", record));
      left.items = true;
    }
  } else if (!action.RemoveCommonAppDataDir()) {
    // The walk may have taken the record before the folder refused: the plan is written again.
    if (!holder.KeepUninstallStarted()) {
      LogLastingError(fmt::format("left for good: no record names the product for the next uninstall. path={}", record));
      throw std::runtime_error("Uninstall unfinished");
    }
    left.items = true;
  } else {
    holder.DeleteRecord();  // gone with its folder
  }
  if (left.items) {
    LogLastingError("uninstall unfinished: what is named above is left for the next uninstall");
    throw std::runtime_error("Uninstall unfinished");
  }
  if (left.predecessor) throw std::runtime_error("Uninstall unfinished");
}

// The URI scheme as a leftover: only while it names a program of the install folder (the older
// edition's package registers the same scheme); one whose program cannot be read stays, named.
bool RemoveUriSchemeLeftover(BaseAction& action, const fs::path& install_dir) {
  const ItemState uri = LookAtUriCommand();
  if (!uri.Names(install_dir)) return true;
  if (!uri.program) {
    LogLastingError(fmt::format("URI scheme left: its program can't be read. path=HKCR\\{}",
                                GetNotificationsUriSchemeName()));
    return false;
  }
  return action.RemoveNotificationsUriSchemeRegistryEntries();
}

// Without a record the install folder is the one the options name, which may be any folder: it
// is the product's only while it holds nothing but version folders and the product's link.
enum class ProductFolder { kNotThere, kNotTheProducts, kProducts, kUnreadable };
ProductFolder JudgeInstallFolder(const fs::path& install_dir) {
  std::error_code error;
  const auto status = fs::symlink_status(install_dir, error);
  if (status.type() == fs::file_type::not_found) return ProductFolder::kNotThere;  // also told as an error
  if (error) return ProductFolder::kUnreadable;
  if (!fs::is_directory(status)) return ProductFolder::kNotTheProducts;
  const std::string link = PathToUtf8(InstallDirShortcutPath(install_dir).filename());
  for (fs::directory_iterator it(install_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = PathToUtf8(it->path().filename());
    std::error_code ignored;
    const bool version_folder = IsVersionFolderName(name) && fs::is_directory(it->symlink_status(ignored));
    if (!version_folder && name != link && name != link + ".partial") {
      LOG_WARN("install folder kept: it holds what is not the product's. path={}. entry={}", PathToUtf8(install_dir),
               name);
      return ProductFolder::kNotTheProducts;
    }
  }
  return error ? ProductFolder::kUnreadable : ProductFolder::kProducts;
}

// The older edition's data folders an uninstall keeps (they are the person's: not all carried
// over, or holding what may be his), named where the line outlives the note that named them.
void NameOlderEditionDataKept(bool unfinished) {
  for (const auto& folder : MsiBasedGwDataFolders()) {
    std::error_code error;
    if (fs::symlink_status(folder, error).type() == fs::file_type::not_found) continue;
    LogLastingError(fmt::format("left for good: the older edition's data stays where it is, {}. path={}",
                                unfinished ? "not all of it carried over into this product"
                                           : "it may hold the person's files",
                                PathToUtf8(folder)));
  }
}

// What an update left to remove outside the install folder and this uninstall could not (the
// older edition's old folder kept with its data), named the same way. Those inside go with it.
void NameOldFoldersKept(const OldVersions& kept, const fs::path& install_dir) {
  for (const auto* folders : {&kept.folders, &kept.empty_folders}) {
    for (const auto& folder : *folders) {
      if (IsSameOrInsideWindowsPath(WStringToPath(Utf8ToUtf16(folder)), install_dir)) continue;
      LogLastingError(fmt::format("left for good: an old folder an update left stays where it is. path={}", folder));
    }
  }
}

// Registers the removal; `record` is empty for the removal of what stands of a product whose
// record is gone.
void RegisterRemoval(BaseAction& action, const std::shared_ptr<AppInfoHolder>& holder,
                     const std::optional<AppInfo>& record, const fs::path& install_dir, DataFolderRemoval data,
                     bool skip_progress) {
  const auto left = std::make_shared<Left>();
  action.RegisterStep([&action] { action.CloseDesktop(); }, skip_progress);
  action.RegisterStep([&action] { action.DisableInterruption(); }, true);
  if (record) {
    // Before the first removal: from here on the product is not installed, whatever is left of
    // it. Without the mark a kill would leave a product that counts as installed with its pieces
    // gone, so nothing is removed.
    action.RegisterStep(
        [holder] {
          if (!holder->MarkUninstallStarted()) throw std::runtime_error("Failed to mark app info");
        },
        true);
  }
  // The log folder goes with the data folder; a failed mark above is still logged.
  if (data == DataFolderRemoval::kWhole) action.RegisterStep([] { Logging::DropLoggers(); }, true);
  if (record) {
    // What an unfinished update left (the predecessor, old folders outside the install folder)
    // goes first; the product's own items then go as usual.
    // Its note goes with the data folder: an older edition whose removal fails is named for good.
    const auto predecessor = GetMsiBasedGWInfo();
    const fs::path location = predecessor ? predecessor->install_location : fs::path();
    RegisterPendingRemovalSteps(action, OldVersionBounds(install_dir, record->version, predecessor),
                                {.skip_progress = true,
                                 .predecessor_left =
                                     [left, location] {
                                       left->predecessor = true;
                                       LogLastingError(fmt::format("left for good: the older edition stays installed, "
                                                                   "its removal failed. company={}. install_location={}",
                                                                   kMsiBasedGwCompanyName, PathToUtf8(location)));
                                     },
                                 .predecessor_data_kept = NameOlderEditionDataKept,
                                 .folders_kept =
                                     [install_dir](const OldVersions& kept) { NameOldFoldersKept(kept, install_dir); }});
  }
  action.RegisterStep([&action] { action.RemoveDesktopShortcut(); }, skip_progress);
  action.RegisterStep([&action, left] { left->files |= !action.RemoveStartMenuDir(); }, skip_progress);
  action.RegisterStep([&action, left] { left->items |= !action.RemoveAppStartupScheduledTask(); }, skip_progress);
  action.RegisterStep([&action, install_dir] { action.DeleteInstallDirAppShortcut(install_dir); }, skip_progress);
  action.RegisterStep(
      [&action, left, install_dir, with_record = record.has_value()] {
        left->items |= with_record ? !action.RemoveNotificationsUriSchemeRegistryEntries()
                                   : !RemoveUriSchemeLeftover(action, install_dir);
      },
      skip_progress);
  action.RegisterStep([&action] { action.DeleteApplicationInstalledRegistryKey(); }, skip_progress);
  action.RegisterStep(
      [&action, left, install_dir, version = record ? record->version : std::string()] {
        // The program the entry names stays until nothing else of the product does; without it in
        // place the folder goes whole now.
        if (const fs::path uninstaller = install_dir / version / kUninstallerName;
            !version.empty() && IsUninstallerInPlace(uninstaller)) {
          if (RemoveInstallFolderButTheUninstaller(action, uninstaller)) {
            left->uninstaller = uninstaller;
            return;
          }
          LogLastingError(fmt::format("program folder left. path={}", PathToUtf8(install_dir)));
          left->files = true;
          return;
        }
        if (version.empty() && JudgeInstallFolder(install_dir) == ProductFolder::kNotTheProducts) return;
        left->files |= !RemoveInstallFolder(action, install_dir);
      },
      skip_progress);
  action.RegisterStep([&action, left] { left->files |= !action.RemoveAppDataDir(); }, skip_progress);
  action.RegisterStep([&action, holder, data, left] { RemoveDataEntryAndRecordLast(action, *holder, data, *left); },
                      skip_progress);
}

}  // namespace

void RegisterUninstallSteps(BaseAction& action, const std::shared_ptr<AppInfoHolder>& holder, const AppInfo& record,
                            DataFolderRemoval data, bool skip_progress) {
  RegisterRemoval(action, holder, record, WStringToPath(record.install_dir), data, skip_progress);
}

void RegisterLeftoverRemovalSteps(BaseAction& action, const std::shared_ptr<AppInfoHolder>& holder,
                                  const fs::path& install_dir) {
  LOG_INFO("removing what stands of the product. install_dir={}", PathToUtf8(install_dir));
  RegisterRemoval(action, holder, std::nullopt, install_dir, DataFolderRemoval::kWhole, false);
}

bool ProductLeftoversStand(BaseAction& action, const fs::path& install_dir) {
  const bool entry = LookAtUninstallEntry().stands;
  const auto task = action.GetTaskInfo();
  const bool task_stands = !task.IsAbsent();  // one that cannot be looked up may stand
  const bool uri = LookAtUriCommand().Names(install_dir);
  const auto judged = JudgeInstallFolder(install_dir);
  const bool folder = judged == ProductFolder::kProducts || judged == ProductFolder::kUnreadable;
  if (!entry && !task_stands && !uri && !folder) return false;
  LOG_INFO("the product's leftovers stand. uninstall_entry={}. logon_task={}. uri_scheme={}. install_dir={}. path={}",
           entry, task_stands, uri, folder, PathToUtf8(install_dir));
  return true;
}

void RemoveDataLeftovers(BaseAction& action) {
  std::error_code error;
  bool data = false;
  for (const auto& entry : Entries(GetProgramDataDir())) data = data || !IsRunsOwn(entry.filename());
  const bool user_data = fs::exists(GetAppDataSettingsDir().parent_path(), error);
  if (!data && !user_data) return;
  LOG_INFO("removing what an earlier run left. data={}. user_data={}. path={}", data, user_data,
           PathToUtf8(GetProgramDataDir()));
  // This run's log and the earlier runs' stay: they tell why nothing was installed.
  RemoveDataEntries(action, [](const fs::path& name) { return name == "logs"; });
  action.RemoveAppDataDir();
}

}  // namespace InstallerKernel
