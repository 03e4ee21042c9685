/*
 * Works out the three folders of an update: the install folder, the candidate version's folder
 * inside it, and the old folder to remove afterwards. For the app's own layout they come from the
 * stored record. For an MSI-based predecessor they are derived from its install location and
 * checked before use. A separate test tells whether a folder ends in that predecessor's company
 * and product folder names.
 */
#include "installer-kernel/actions/update-folders.h"

#include <stdexcept>

#include "brand/msi-based-gw.h"
#include "brand/names.h"
#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "installer-kernel/base-action.h"
#include "logging/logging.h"

namespace InstallerKernel {
namespace fs = std::filesystem;

UpdateFolders GetAppUpdateFolders(const AppInfo& info, const std::string& candidate_version) {
  const fs::path install_dir = WStringToPath(info.install_dir);
  return {install_dir, install_dir / candidate_version, install_dir / info.version};
}

UpdateFolders GetMsiBasedGwUpdateFolders(const fs::path& install_location, const std::string& candidate_version) {
  // With the final separator the first parent is the location itself, as the predecessor wrote it.
  fs::path location = install_location.lexically_normal();
  // Example: "C:\P\Co\Prod\1.2\app" becomes "C:\P\Co\Prod\1.2\app\". Three parents then give
  // "C:\P\Co\Prod" as old_dir, and five give "C:\P", under which the company and product folders
  // go.
  if (location.has_filename()) location /= "";
  const auto parent = [](fs::path path, int times) {
    while (times-- > 0) path = path.parent_path();
    return path;
  };
  const fs::path old_dir = parent(location, 3);
  const fs::path install_dir = parent(location, 5) / WStringToPath(GetCompanyName()) / WStringToPath(GetProductName());
  // The old folder is deleted with everything in it once the new version is in place.
  if (install_location.empty() || !install_location.is_absolute() || !BaseAction::IsDirRemovalAllowed(old_dir) ||
      IsSameOrInsideWindowsPath(install_dir, old_dir)) {
    LOG_ERROR("invalid predecessor install location. install_location={}", install_location.string());
    throw std::runtime_error("invalid predecessor install location");
  }
  return {install_dir, install_dir / candidate_version, old_dir};
}

bool IsMsiBasedGwOwnFolder(const fs::path& folder) {
  fs::path path = folder.lexically_normal();
  // A trailing separator is stripped so that filename() is the last folder name.
  if (!path.has_filename()) path = path.parent_path();
  const auto is_named = [](const fs::path& element, const std::wstring& name) {
    return FoldWindowsCase(PathToWString(element.filename())) == FoldWindowsCase(name);
  };
  return is_named(path, GetProductName()) && is_named(path.parent_path(), StringToWString(kMsiBasedGwCompanyName));
}

}  // namespace InstallerKernel
