#pragma once
// Where an update puts the new version and which folder it removes afterwards.
#include <filesystem>
#include <string>

#include "installer-kernel/app-info.h"

namespace InstallerKernel {

struct UpdateFolders {
  std::filesystem::path install_dir;      // holds the version folders
  std::filesystem::path new_version_dir;  // install_dir / candidate version
  std::filesystem::path old_dir;          // removed once the new version is in place
};

// An update of our installation: the record's install folder and its version folders.
UpdateFolders GetAppUpdateFolders(const AppInfo& info, const std::string& candidate_version);

// An update of the MSI-based predecessor that left no record of ours. Its install location ends
// in "<base>\<vendor>\<product>\<a>\<b>\" (a missing final separator is supplied): the old folder
// is <base>\<vendor>\<product>, the new install folder <base>\<company>\<product>. Throws
// std::runtime_error "invalid predecessor install location" (error log) for a location that is
// empty or relative, or whose old folder may not be deleted or holds the new install folder.
UpdateFolders GetMsiBasedGwUpdateFolders(const std::filesystem::path& install_location,
                                         const std::string& candidate_version);

// Whether `folder` is the predecessor's own product folder, "...\Telmoor\Gearwise" in any letter
// case: only then may the update remove it whole. Its package installs there; a location elsewhere
// (among the user's documents, say) makes the old folder someone else's.
bool IsMsiBasedGwOwnFolder(const std::filesystem::path& folder);

}  // namespace InstallerKernel
