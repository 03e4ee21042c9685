#pragma once
// An uninstall leaves the product's files in use to the restart; a later install or update that
// puts the product in the same places before that restart takes those deletions back first.
#include <filesystem>
#include <vector>

namespace InstallerKernel {

// Takes back the restart deletions of what this run put in place: the files `extracted` into the
// version folder `version_dir` (any other file there still goes at the restart, and its folders
// with it when they are empty), the install folder's link, the product's links and its data
// folders. Throws when one cannot be taken back: the run then fails before its record, so the
// product never counts as installed with pieces the restart deletes.
void KeepInstallationFromTheRestart(const std::filesystem::path& version_dir,
                                    const std::vector<std::filesystem::path>& extracted);

}  // namespace InstallerKernel
