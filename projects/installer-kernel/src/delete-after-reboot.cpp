#include "installer-kernel/delete-after-reboot.h"

#include "common_helpers/text.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "winhost/errors.h"
#include "winhost/files.h"

namespace InstallerKernel {

void DeleteAfterReboot(const std::filesystem::path& path) {
  if (winhost::MoveFileExW(PathToWString(path), nullptr, winhost::MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LOG_DEBUG("path added to delete after reboot. path={}", PathToUtf8(path));
  } else {
    LOG_ERROR("failed to add path to delete after reboot. path={}. error={}", PathToUtf8(path), winhost::GetLastError());
  }
}

}  // namespace InstallerKernel
