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
// mark, what an unfinished update left, links, task, entries, the install folder, the per-user
// data and the common data folder with the record last. A mark that cannot be written fails the
// run there ("Failed to mark app info"), before anything is removed. `skip_progress` for every
// step, or the uninstall's counted steps.
void RegisterUninstallSteps(BaseAction& action, const std::shared_ptr<AppInfoHolder>& holder, const AppInfo& record,
                            DataFolderRemoval data, bool skip_progress);

// For an uninstall that finds no record: removes what a removal killed past its record (or an
// older setup program's removal) left, the data folders and an install folder holding no file.
// Lets go of the loggers first, since the log folder goes too. True when anything was found.
bool RemoveUninstallLeftovers(BaseAction& action, const std::filesystem::path& install_dir);

}  // namespace InstallerKernel
