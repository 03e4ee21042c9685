#pragma once
// The uninstall's removal, shared by the uninstall and by a run that finds an uninstall killed
// after it began. The record is marked before anything is removed and goes last, so a run killed
// anywhere in between leaves a removal that the next run finishes, and never a product that
// counts as installed with its pieces gone.
#include <filesystem>
#include <memory>

#include "installer-kernel/app-info.h"
#include "installer-kernel/base-action.h"

namespace InstallerKernel {

class AppInfoHolder;

// What goes of the product's common data folder.
enum class DataFolderRemoval {
  kWhole,        // the uninstall, which lets go of its loggers once the record is marked
  kKeepRunsOwn,  // a run that goes on afterwards: its log and its queued events stay
};

// Registers the whole removal of the product that `record` names: the application closed, the
// mark, what an unfinished update left, links, task, URI scheme, the install folder, the per-user
// data, the common data folder, then the uninstall entry and the record last. A mark that cannot
// be written fails the run there ("Failed to mark app info"), before anything is removed. While a
// file of the product stands with no restart deletion to take it, the entry and the record stay;
// while anything of the product stands the last step fails the run ("Uninstall unfinished"), each
// item named where the line outlives the uninstall. `skip_progress` for every step, or the
// uninstall's counted steps.
void RegisterUninstallSteps(BaseAction& action, const std::shared_ptr<AppInfoHolder>& holder, const AppInfo& record,
                            DataFolderRemoval data, bool skip_progress);

// The same removal for a product whose record is gone (an earlier removal left its entry, task,
// URI scheme or install folder), in `install_dir`; the URI scheme only while it names a program
// there.
void RegisterLeftoverRemovalSteps(BaseAction& action, const std::shared_ptr<AppInfoHolder>& holder,
                                  const std::filesystem::path& install_dir);

// True when, without a record, an item of the product stands: its uninstall entry, its log-on
// task, its URI scheme naming a program in `install_dir`, or that folder (one that cannot be
// looked at counts).
bool ProductLeftoversStand(BaseAction& action, const std::filesystem::path& install_dir);

// For an uninstall that finds nothing installed: removes what earlier runs left in the data
// folders (a cancelled or failed first install), but the logs, this run's included.
void RemoveDataLeftovers(BaseAction& action);

}  // namespace InstallerKernel
