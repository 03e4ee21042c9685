// Folder removal: what cannot be deleted now is left to Windows for the next restart, in an
// order that lets that later deletion succeed.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "brand/names.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "filesystem_helper/reparse-points.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/delete-after-reboot.h"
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

struct RemovalEntry {
  fs::path path;
  EntryKind kind;
};

}  // namespace

bool BaseAction::IsDirRemovalAllowed(const fs::path& dir_path) {
  if (dir_path.empty() || !dir_path.is_absolute()) return false;
  if (!dir_path.lexically_normal().has_relative_path()) return false;  // a root
  for (const fs::path& folder : ProtectedFolders()) {
    if (IsSameOrInsideWindowsPath(folder, dir_path)) return false;
  }
  return true;
}

void BaseAction::RemoveDir(const fs::path& dir_path) {
  LOG_DEBUG("dir_path={}", PathToUtf8(dir_path));
  if (!IsDirRemovalAllowed(dir_path)) {
    LOG_ERROR("refused to delete dir. dir_path={}", PathToUtf8(dir_path));
    return;
  }
  // A standard user may have made a folder on the way a link: the tree then lies elsewhere, and
  // nothing of it is deleted, now or at the restart.
  if (const auto link = FilesystemHelper::FindReparsePointAbove(dir_path)) {
    LOG_ERROR("refused to delete dir through a link. dir_path={}. link={}", PathToUtf8(dir_path), PathToUtf8(*link));
    return;
  }
  std::error_code gone_error;
  if (!fs::exists(fs::symlink_status(dir_path, gone_error))) {
    LOG_DEBUG("dir already gone. dir_path={}", PathToUtf8(dir_path));  // nothing to leave for the restart
    return;
  }
  try {
    std::vector<RemovalEntry> files;
    std::vector<fs::path> folders;
    // A link or junction, the folder itself included, is removed as a link and never walked.
    const bool dir_is_link = FilesystemHelper::IsReparsePoint(dir_path);
    if (!dir_is_link) {
      std::error_code open_error;
      for (fs::recursive_directory_iterator it(dir_path, open_error), end; it != end; ++it) {  // an error while stepping throws
        std::error_code status_error;
        const auto status = it->symlink_status(status_error);
        if (fs::is_symlink(status)) {
          it.disable_recursion_pending();
          files.push_back({it->path(), it->is_directory(status_error) ? EntryKind::kFolder : EntryKind::kFile});
        } else if (fs::is_directory(status)) {
          folders.push_back(it->path());
        } else if (fs::is_regular_file(status)) {
          files.push_back({it->path(), EntryKind::kFile});
        }
      }
    }
    // A folder's path is longer than its parent's, so every folder comes before those holding it.
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });

    std::vector<RemovalEntry> removal_list = std::move(files);
    for (auto& folder : folders) removal_list.push_back({std::move(folder), EntryKind::kFolder});
    std::error_code kind_error;
    const bool file_link = dir_is_link && !fs::is_directory(dir_path, kind_error);
    removal_list.push_back({dir_path, file_link ? EntryKind::kFile : EntryKind::kFolder});

    for (const auto& [path, kind] : removal_list) {
      LOG_DEBUG("delete path={}", PathToUtf8(path));
      if (RemoveSingleEntry(path, kind) || !MayDeleteAfterReboot(path)) continue;
      if (winhost::MoveFileExW(PathToWString(path), nullptr, winhost::MOVEFILE_DELAY_UNTIL_REBOOT)) {
        LOG_DEBUG("{} will be deleted after reboot", PathToUtf8(path));
      } else {
        LOG_ERROR("failed to MoveFileEx. error={}. path={}", winhost::GetLastError(), PathToUtf8(path));
      }
    }
  } catch (const std::exception& error) {
    LOG_ERROR("failed to delete dir. error={}", error.what());
  }
}

namespace {

struct AppDataFolder {
  int csidl;
  const char* company_dir_format;
  const char* product_dir_format;
  const char* error_message;
};

// One algorithm for both data folders; the company folder goes only when nothing else is in it.
void RemoveProductDataDir(BaseAction& action, const AppDataFolder& folder) {
  try {
    const fs::path company_dir = WStringToPath(GetSpecialFolderPath(folder.csidl)) / WStringToPath(GetCompanyName());
    LOG_DEBUG(fmt::runtime(folder.company_dir_format), PathToUtf8(company_dir));
    const fs::path product_dir = company_dir / WStringToPath(GetProductName());
    LOG_DEBUG(fmt::runtime(folder.product_dir_format), PathToUtf8(product_dir));
    action.RemoveDir(product_dir);
    RemoveSingleEntry(company_dir);
  } catch (const std::exception& error) {
    LOG_ERROR(fmt::runtime(folder.error_message), error.what());
  }
}

}  // namespace

void BaseAction::RemoveAppDataDir() {
  LOG_DEBUG("");
  RemoveProductDataDir(*this, {winhost::CSIDL_APPDATA, "app_data_company_dir={}", "app_data_product_dir={}",
                               "failed to remove app data dir. error={}"});
}

void BaseAction::RemoveCommonAppDataDir() {
  LOG_DEBUG("");
  RemoveProductDataDir(*this, {winhost::CSIDL_COMMON_APPDATA, "common_app_data_company_dir={}",
                               "common_app_data_product_dir={}", "failed to remove common app data dir. error={}"});
}

}  // namespace InstallerKernel
