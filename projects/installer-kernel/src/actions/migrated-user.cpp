#include "installer-kernel/actions/migrated-user.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "brand/folders.h"
#include "logging/logging.h"

namespace InstallerKernel {
namespace {

// Creates the marker, or empties it.
void WriteEmptyMarkerFile(const char* name) {
  const std::filesystem::path path = GetProgramDataDir() / "settings" / name;
  LOG_DEBUG("file_path={}", path.string());
  std::error_code ignored;
  if (!std::filesystem::exists(path.parent_path(), ignored))
    std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("failed to open file");
}

}  // namespace

void SaveMigratedUser() {
  LOG_DEBUG("");
  try {
    WriteEmptyMarkerFile("migrated-user");
  } catch (const std::exception& e) {
    LOG_ERROR("failed to save migrated user. error={}", e.what());
  }
}

void SaveMigratedUserByVersion() {
  LOG_DEBUG("");
  try {
    WriteEmptyMarkerFile("migrated-user-by-version");
  } catch (const std::exception& e) {
    LOG_ERROR("failed to save migrated user by version. error={}", e.what());
  }
}

}  // namespace InstallerKernel
