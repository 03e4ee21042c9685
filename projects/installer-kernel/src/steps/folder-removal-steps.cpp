// Folder removal: what cannot be deleted now is left to Windows for the next restart, in an
// order that lets that later deletion succeed.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "brand/names.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "filesystem_helper/open-entry.h"
#include "filesystem_helper/tree-removal.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/delete-after-reboot.h"
#include "installer-kernel/lasting-log.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "steps/single-entry-removal.h"
#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/files.h"
#include "winhost/folders.h"
#include "winhost/identity.h"
#include "winhost/profile.h"

namespace InstallerKernel {
namespace fs = std::filesystem;

namespace {

// Folders of the machine that no removal may take away, nor anything above them. A folder the
// host cannot name right now is left out rather than failing every removal.
std::vector<fs::path> ProtectedFolders() {
  std::vector<fs::path> folders;
  for (int csidl : {winhost::CSIDL_DESKTOP, winhost::CSIDL_COMMON_PROGRAMS, winhost::CSIDL_COMMON_DESKTOPDIRECTORY,
                    winhost::CSIDL_APPDATA, winhost::CSIDL_COMMON_APPDATA, winhost::CSIDL_PROGRAM_FILES,
                    winhost::CSIDL_PROGRAM_FILESX86}) {
    try {
      folders.push_back(WStringToPath(GetSpecialFolderPath(csidl)));
    } catch (const std::exception&) {
    }
  }
  for (const std::wstring& folder : {GetEnvironmentVariableValue(L"ProgramW6432"),
                                     winhost::GetUserProfileFolder(winhost::GetThreadUserName()),
                                     winhost::GetWindowsFolder()}) {
    if (!folder.empty()) folders.push_back(WStringToPath(folder));
  }
  if (auto temp = winhost::GetTempPathW(); !temp.empty()) folders.push_back(temp);
  return folders;
}

}  // namespace

bool BaseAction::IsDirRemovalAllowed(const fs::path& dir_path) {
  if (dir_path.empty() || !dir_path.is_absolute()) return false;
  if (!dir_path.lexically_normal().has_relative_path()) return false;  // a root
  for (const fs::path& folder : ProtectedFolders()) {
    if (IsSameOrInsideWindowsPath(folder, dir_path)) return false;
  }
  return true;
}

bool BaseAction::RemoveDir(const fs::path& dir_path, LeftInUse left_in_use) {
  return RemoveDirJudged(dir_path, left_in_use) == DirRemoval::kGone;
}

BaseAction::DirRemoval BaseAction::RemoveDirJudged(const fs::path& dir_path, LeftInUse left_in_use) {
  LOG_DEBUG("dir_path={}", PathToUtf8(dir_path));
  if (!IsDirRemovalAllowed(dir_path)) {
    LOG_ERROR("refused to delete dir. dir_path={}", PathToUtf8(dir_path));
    return DirRemoval::kRefusedForGood;
  }
  const fs::path normal = dir_path.lexically_normal();
  const fs::path folder = normal.has_filename() ? normal : normal.parent_path();
  // A standard user may have made a folder on the way a link: the tree then lies elsewhere, and
  // nothing of it is deleted, now or at the restart. The walk from the root opens each folder
  // relative to the one before, so no link can be put on the way later either.
  fs::path link;
  const auto parent = FilesystemHelper::OpenEntry::OpenFolder(folder.parent_path(), &link);
  if (!link.empty()) {
    LOG_ERROR("refused to delete dir through a link. dir_path={}. link={}", PathToUtf8(dir_path), PathToUtf8(link));
    return DirRemoval::kRefusedForGood;
  }
  auto dir = parent ? parent->OpenChild(PathToWString(folder.filename())) : std::nullopt;
  if (!dir) {
    const auto error = winhost::GetLastError();
    if (error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND) {
      LOG_DEBUG("dir already gone. dir_path={}", PathToUtf8(dir_path));  // nothing to leave for the restart
      return DirRemoval::kGone;
    }
    LOG_ERROR("failed to delete dir, left. error={}. dir_path={}", error, PathToUtf8(dir_path));
    return DirRemoval::kLeft;
  }
  // A link, the folder itself included, goes as the link; what is in use is left for the restart,
  // each folder after what it holds. What another user's claim keeps stays for good.
  DirRemoval outcome = DirRemoval::kGone;
  const auto stays = [&outcome](DirRemoval why) {
    if (outcome != DirRemoval::kLeft) outcome = why;
  };
  // Read at the first mark: a removal may meet again what an earlier one left for the restart (the
  // install folder after its version folder's entries, a second uninstall before the restart).
  RestartDeletions restart;
  for (const auto& [path, error, unread] : FilesystemHelper::RemoveTree(*dir)) {
    LOG_DEBUG("not deleted now. path={}. error={}", PathToUtf8(path), error);
    // Marked, it would go at the restart only if empty, which nobody could tell.
    if (unread) {
      LOG_ERROR("not deleted: it can't be read. path={}. error={}", PathToUtf8(path), error);
      stays(DirRemoval::kLeft);
      continue;
    }
    if (left_in_use == LeftInUse::kKept) {
      LOG_WARN("not deleted, left as it is. path={}. error={}", PathToUtf8(path), error);
      stays(DirRemoval::kLeft);
      continue;
    }
    if (const auto judged = JudgeDeleteAfterReboot(path); judged != RestartDeletion::kAllowed) {
      stays(judged == RestartDeletion::kRefused ? DirRemoval::kRefusedForGood : DirRemoval::kLeft);
      continue;
    }
    switch (restart.Add(path)) {
      case RestartDeletions::Mark::kMarked:
        LOG_DEBUG("{} will be deleted after reboot", PathToUtf8(path));
        break;
      case RestartDeletions::Mark::kAlreadyInPlace:
        LOG_DEBUG("already left for the restart. path={}", PathToUtf8(path));
        break;
      case RestartDeletions::Mark::kRefused:
        stays(DirRemoval::kLeft);
        break;
    }
  }
  return outcome;
}

namespace {

struct AppDataFolder {
  int csidl;
  const char* company_dir_format;
  const char* product_dir_format;
  const char* error_message;
};

// One algorithm for both data folders; the company folder goes only when nothing else is in it.
bool RemoveProductDataDir(BaseAction& action, const AppDataFolder& folder) {
  try {
    const fs::path company_dir = WStringToPath(GetSpecialFolderPath(folder.csidl)) / WStringToPath(GetCompanyName());
    LOG_DEBUG(fmt::runtime(folder.company_dir_format), PathToUtf8(company_dir));
    const fs::path product_dir = company_dir / WStringToPath(GetProductName());
    LOG_DEBUG(fmt::runtime(folder.product_dir_format), PathToUtf8(product_dir));
    const bool removed = action.RemoveDir(product_dir);
    RemoveSingleEntry(company_dir);
    // A folder refused behind a link on the way is not the product's: with the link gone, none stands.
    std::error_code error;
    if (removed || fs::symlink_status(product_dir, error).type() == fs::file_type::not_found) return true;
    // The uninstall has let go of its log: the folder it leaves is named where the line lasts.
    LogLastingError(fmt::format("data folder left. path={}", PathToUtf8(product_dir)));
    return false;
  } catch (const std::exception& error) {
    LogLastingError(fmt::format(fmt::runtime(folder.error_message), error.what()));
  }
  return false;
}

}  // namespace

bool BaseAction::RemoveAppDataDir() {
  LOG_DEBUG("");
  return RemoveProductDataDir(*this, {winhost::CSIDL_APPDATA, "app_data_company_dir={}", "app_data_product_dir={}",
                                      "failed to remove app data dir. error={}"});
}

bool BaseAction::RemoveCommonAppDataDir() {
  LOG_DEBUG("");
  return RemoveProductDataDir(*this, {winhost::CSIDL_COMMON_APPDATA, "common_app_data_company_dir={}",
                                      "common_app_data_product_dir={}",
                                      "failed to remove common app data dir. error={}"});
}

}  // namespace InstallerKernel
