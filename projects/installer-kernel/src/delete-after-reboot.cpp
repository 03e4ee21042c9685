#include "installer-kernel/delete-after-reboot.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "filesystem_helper/folder-security.h"
#include "installer-kernel/lasting-log.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "winhost/errors.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/identity.h"

namespace InstallerKernel {

RestartDeletion JudgeDeleteAfterReboot(const std::filesystem::path& path) {
  const auto account = winhost::GetThreadUserName();
  // What could not be read is nobody's yet: not marked, and not given up either (a caller's plan
  // that names it keeps it for a later run).
  const auto security = winhost::GetEntrySecurity(path);
  if (!security) {
    LOG_ERROR("not left for the restart: its owner can't be read. path={}. error={}", PathToUtf8(path),
              winhost::GetLastError());
    return RestartDeletion::kUnknown;
  }
  // His entry is his to keep; marked, it would go by its path wherever he moves a folder meanwhile.
  if (security->exists && !security->owned_by_administrator && security->owner != account) {
    LogLastingError(fmt::format("left for good: a standard user owns it. path={}. owner={}", PathToUtf8(path),
                                WStringToString(security->owner)));
    return RestartDeletion::kRefused;
  }
  const auto folder = FilesystemHelper::FindFolderOthersCouldAim(path, account);
  if (!folder) return RestartDeletion::kAllowed;
  if (folder->IsUnreadable()) {
    LOG_ERROR("not left for the restart: a folder on the way can't be read. path={}. folder={}. error={}",
              PathToUtf8(path), PathToUtf8(folder->path), folder->read_error);
    return RestartDeletion::kUnknown;
  }
  LogLastingError(
      fmt::format("left for good: another user could change a folder on the way before the restart. path={}. folder={}",
                  PathToUtf8(path), PathToUtf8(folder->path)));
  return RestartDeletion::kRefused;
}

bool MayDeleteAfterReboot(const std::filesystem::path& path) {
  return JudgeDeleteAfterReboot(path) == RestartDeletion::kAllowed;
}

void DeleteAfterReboot(const std::filesystem::path& path) {
  if (!MayDeleteAfterReboot(path)) return;
  if (winhost::MoveFileExW(PathToWString(path), nullptr, winhost::MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LOG_DEBUG("path added to delete after reboot. path={}", PathToUtf8(path));
  } else {
    LOG_ERROR("failed to add path to delete after reboot. path={}. error={}", PathToUtf8(path), winhost::GetLastError());
  }
}

void KeepFromTheRestart(const std::vector<std::filesystem::path>& places) {
  for (const auto& pending : winhost::GetPendingRebootOperations()) {
    const auto path = WStringToPath(pending);
    if (std::none_of(places.begin(), places.end(),
                     [&path](const auto& place) { return IsSameOrInsideWindowsPath(path, place); })) {
      continue;
    }
    if (!winhost::CancelPendingRebootOperation(pending)) {
      LOG_ERROR("failed to take back a restart deletion. path={}. error={}", PathToUtf8(path), winhost::GetLastError());
      throw std::runtime_error("failed to take back a restart deletion");
    }
    LOG_INFO("restart deletion taken back: this run put the path in place again. path={}", PathToUtf8(path));
  }
}

}  // namespace InstallerKernel
