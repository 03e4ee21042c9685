#include "installer-kernel/actions/migrated-user.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "brand/folders.h"
#include "common_helpers/file-replace.h"
#include "filesystem_helper/reparse-points.h"
#include "logging/logging.h"

namespace InstallerKernel {

// A new file renamed into place: a link at its name is replaced, never opened (a truncating open
// would empty the file it leads to).
void WriteMarkerFile(const char* name, const std::string& content) {
  const std::filesystem::path settings_dir = GetProgramDataDir() / "settings";
  const std::filesystem::path path = settings_dir / name;
  LOG_DEBUG("file_path={}", path.string());
  if (!FilesystemHelper::MakeFolderWithoutLinks(settings_dir, GetProgramDataDir())) {
    throw std::runtime_error("no settings folder free of links");
  }
  ReplaceFileContent(path, content);
}

void SaveMigratedUser() {
  LOG_DEBUG("");
  try {
    WriteMarkerFile("migrated-user", "");
  } catch (const std::exception& e) {
    LOG_ERROR("failed to save migrated user. error={}", e.what());
  }
}

void SaveMigratedUserByVersion() {
  LOG_DEBUG("");
  try {
    WriteMarkerFile("migrated-user-by-version", "");
  } catch (const std::exception& e) {
    LOG_ERROR("failed to save migrated user by version. error={}", e.what());
  }
}

}  // namespace InstallerKernel
