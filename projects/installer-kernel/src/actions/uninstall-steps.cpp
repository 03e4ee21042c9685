#include "installer-kernel/actions/uninstall-steps.h"

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/actions/pending-removal.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "logging/logging.h"
#include "steps/single-entry-removal.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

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

// Everything of the common data folder but the record, then the record: while it is there, a
// later run knows the removal is unfinished.
void RemoveCommonAppDataDirRecordLast(BaseAction& action, AppInfoHolder& holder, DataFolderRemoval data) {
  LOG_DEBUG("");
  const fs::path record = AppInfoHolder::RecordPath();
  for (const auto& entry : Entries(record.parent_path())) {
    if (entry.filename() == record.filename()) continue;
    if (data == DataFolderRemoval::kKeepRunsOwn && IsRunsOwn(entry.filename())) continue;
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(entry, error))) {
      RemoveSingleEntry(entry, EntryKind::kFile);
    } else {
      action.RemoveDir(entry);  // a folder, or a link removed as the link
    }
  }
  holder.DeleteRecord();
  if (data == DataFolderRemoval::kWhole) action.RemoveCommonAppDataDir();
}

// True when the folder holds folders at most: what a removal cut short between its files and its
// folders leaves.
bool HoldsNoFile(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end; !error && it != end;
       it.increment(error)) {
    if (!fs::is_directory(it->symlink_status(error))) return false;
  }
  return !error;
}

}  // namespace

void RegisterUninstallSteps(BaseAction& action, const std::shared_ptr<AppInfoHolder>& holder, const AppInfo& record,
                            DataFolderRemoval data, bool skip_progress) {
  const std::wstring install_dir = record.install_dir;
  action.RegisterStep([&action] { action.CloseDesktop(); }, skip_progress);
  action.RegisterStep([&action] { action.DisableInterruption(); }, true);
  // Before the first removal: from here on the product is not installed, whatever is left of it.
  // Without the mark a kill would leave a product that counts as installed with its pieces gone,
  // so nothing is removed.
  action.RegisterStep(
      [holder] {
        if (!holder->MarkUninstallStarted()) throw std::runtime_error("Failed to mark app info");
      },
      true);
  // The log folder goes with the data folder; a failed mark above is still logged.
  if (data == DataFolderRemoval::kWhole) action.RegisterStep([] { Logging::DropLoggers(); }, true);
  // What an unfinished update left (the predecessor, old folders outside the install folder)
  // goes first; the product's own items then go as usual.
  RegisterPendingRemovalSteps(action,
                              OldVersionBounds(WStringToPath(install_dir), record.version, GetMsiBasedGWInfo()),
                              {.skip_progress = true});
  action.RegisterStep([&action] { action.RemoveDesktopShortcut(); }, skip_progress);
  action.RegisterStep([&action] { action.RemoveStartMenuDir(); }, skip_progress);
  action.RegisterStep([&action] { action.RemoveAppStartupScheduledTask(); }, skip_progress);
  action.RegisterStep([&action, install_dir] { action.DeleteInstallDirAppShortcut(install_dir); }, skip_progress);
  action.RegisterStep(
      [&action] {
        action.RemoveRegistryEntries();
        action.RemoveNotificationsUriSchemeRegistryEntries();
      },
      skip_progress);
  action.RegisterStep([&action] { action.DeleteApplicationInstalledRegistryKey(); }, skip_progress);
  action.RegisterStep([&action, install_dir] { action.RemoveDir(install_dir); }, skip_progress);
  action.RegisterStep(
      [install_dir] {
        // The company folder goes only when no other product of the company is left in it.
        std::error_code ignored;
        fs::remove(WStringToPath(install_dir).parent_path(), ignored);
      },
      skip_progress);
  action.RegisterStep([&action] { action.RemoveAppDataDir(); }, skip_progress);
  action.RegisterStep([&action, holder, data] { RemoveCommonAppDataDirRecordLast(action, *holder, data); },
                      skip_progress);
}

bool RemoveUninstallLeftovers(BaseAction& action, const fs::path& install_dir) {
  std::error_code error;
  bool data = false;
  for (const auto& entry : Entries(GetProgramDataDir())) data = data || !IsRunsOwn(entry.filename());
  const bool user_data = fs::exists(GetAppDataSettingsDir().parent_path(), error);
  const bool empty_install_dir = fs::is_directory(install_dir, error) && HoldsNoFile(install_dir);
  if (!data && !user_data && !empty_install_dir) return false;
  LOG_INFO("removing what an uninstall left. data={}. user_data={}. empty_install_dir={}", data, user_data,
           empty_install_dir);
  Logging::DropLoggers();
  if (empty_install_dir) {
    action.RemoveDir(install_dir);
    fs::remove(install_dir.parent_path(), error);
  }
  action.RemoveAppDataDir();
  action.RemoveCommonAppDataDir();
  return true;
}

}  // namespace InstallerKernel
