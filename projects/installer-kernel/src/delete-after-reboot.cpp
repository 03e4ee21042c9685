/*
 * Decides whether a path may be left for deletion at the next restart and schedules it in the
 * system's pending restart operations, which the restart carries out in list order.
 * JudgeDeleteAfterReboot refuses entries a standard user owns or that lie under folders others
 * could change. RestartDeletions keeps a lazily read copy of the pending list in step with its
 * marks and take-backs, and orders entries so that a folder's contents come before the folder,
 * since a folder is removed only once empty. KeepFromTheRestart cancels pending deletions under
 * given places.
 */
#include "installer-kernel/delete-after-reboot.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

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
  // A path that does not exist yet skips the owner test above and is judged by its folders alone.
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
  // Unknown and refused both leave the path unmarked; the judgement has already logged why.
  if (!MayDeleteAfterReboot(path)) return;
  if (RestartDeletions().Add(path) != RestartDeletions::Mark::kRefused) {
    LOG_DEBUG("path added to delete after reboot. path={}", PathToUtf8(path));
  }
}

std::vector<std::wstring>& RestartDeletions::Pending() {
  // Read from the system once, on first use; after that only this object's marks and take-backs
  // update it, so entries added elsewhere later are not seen.
  if (!pending_) pending_ = winhost::GetPendingRebootOperations();
  return *pending_;
}

bool RestartDeletions::MarkAtTheEnd(const std::wstring& path) {
  // With no destination, MoveFileEx adds a delete entry at the end of the restart list, which the
  // push_back below mirrors in the copy.
  if (!winhost::MoveFileExW(path, nullptr, winhost::MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LOG_ERROR("failed to MoveFileEx. error={}. path={}", winhost::GetLastError(), PathToUtf8(WStringToPath(path)));
    return false;
  }
  Pending().push_back(path);
  return true;
}

bool RestartDeletions::TakeBack(const std::wstring& marked) {
  if (!winhost::CancelPendingRebootOperation(marked)) {
    LOG_ERROR("failed to take back a restart deletion. path={}. error={}", PathToUtf8(WStringToPath(marked)),
              winhost::GetLastError());
    return false;
  }
  std::erase(Pending(), marked);
  return true;
}

namespace {

bool IsBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return IsSameOrInsideWindowsPath(path, folder) && !IsSameWindowsPath(path, folder);
}

}  // namespace

RestartDeletions::Mark RestartDeletions::Add(const std::filesystem::path& path) {
  const auto& pending = Pending();
  auto at = std::find_if(pending.begin(), pending.end(),
                         [&path](const auto& marked) { return IsSameWindowsPath(WStringToPath(marked), path); });
  // In place means already marked with nothing inside it marked later; otherwise the path must
  // move to the end, after its contents.
  const bool in_place = at != pending.end() && std::none_of(std::next(at), pending.end(), [&path](const auto& marked) {
                          return IsBelow(WStringToPath(marked), path);
                        });
  if (!in_place) {
    // A copy is passed because TakeBack erases from the same vector that at points into.
    if (at != pending.end() && !TakeBack(std::wstring(*at))) return Mark::kRefused;
    if (!MarkAtTheEnd(PathToWString(path))) return Mark::kRefused;
    // The erase and push_back may have moved the vector's elements, so at is found again as the
    // new last entry.
    at = std::prev(pending.end());
  }
  // The pending folders above it form one chain: once one stands before it, each goes again after
  // it, the deepest first. A kill between a take-back and its mark leaves that folder unmarked (it
  // stays at the restart); the run that was removing it has not ended, and the next one marks it.
  std::vector<std::wstring> above;
  for (const auto& marked : pending) {
    if (IsBelow(path, WStringToPath(marked)) && std::find(above.begin(), above.end(), marked) == above.end()) {
      above.push_back(marked);
    }
  }
  const bool one_before = std::any_of(pending.begin(), at, [&above](const auto& marked) {
    return std::find(above.begin(), above.end(), marked) != above.end();
  });
  if (!one_before) return in_place ? Mark::kAlreadyInPlace : Mark::kMarked;
  // The folders above one path are its ancestors, so a longer string is a deeper folder. Example:
  // with C:\a and C:\a\b pending, adding C:\a\b\f marks it last, then C:\a\b and C:\a are marked
  // again in that order, giving C:\a\b\f, C:\a\b, C:\a.
  std::sort(above.begin(), above.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& folder : above) {
    // The first failure stops the loop with kRefused and leaves the folders not yet reached where
    // they were.
    if (!TakeBack(folder) || !MarkAtTheEnd(folder)) return Mark::kRefused;
  }
  return in_place ? Mark::kAlreadyInPlace : Mark::kMarked;
}

void KeepFromTheRestart(const std::vector<std::filesystem::path>& places) {
  // Reads the system list directly, not a RestartDeletions copy, and throws at the first entry it
  // can't cancel.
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
