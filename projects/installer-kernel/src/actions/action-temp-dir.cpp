/*
 * Makes a new private temporary folder for an action and schedules its deletion at the next
 * reboot; throws std::runtime_error when the folder cannot be created.
 */
#include "installer-kernel/actions/action-temp-dir.h"

#include <stdexcept>

#include "common_helpers/folders.h"
#include "installer-kernel/delete-after-reboot.h"
#include "logging/logging.h"

namespace InstallerKernel {

std::filesystem::path CreateActionTempDir() {
  const std::filesystem::path temp_dir = GetUniqueTempPath();
  if (!CreatePrivateFolder(temp_dir)) {
    LOG_ERROR("failed to create temp dir. path={}", temp_dir.string());
    throw std::runtime_error("failed to create temp dir");
  }
  // A killed run never gets to remove it.
  DeleteAfterReboot(temp_dir);
  return temp_dir;
}

}  // namespace InstallerKernel
