// Carries the MSI-based predecessor's data over before the predecessor is removed with it.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "filesystem_helper/entry-rights.h"
#include "filesystem_helper/reparse-points.h"
#include "installer-kernel/base-action.h"
#include "logging/logging.h"
#include "settings_helper/storage.h"
#include "sqlite_helper/database.h"
#include "sqlite_helper/transaction.h"
#include "winhost/identity.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupDirectoryKey = "drivers_backup_directory_path";

SettingsHelper::StorageOptions PlainStore() {
  SettingsHelper::StorageOptions options;
  options.save_on_change = true;
  return options;
}

// A link or junction on either side of a copy: found in folders a standard user can write to,
// it would make the elevated copy read or write elsewhere. `path` itself, and with `on_the_way`
// the folders leading to it. Logs it; the copy then fails.
bool IsLinked(const fs::path& path, bool on_the_way, std::error_code& error) {
  std::optional<fs::path> link;
  if (on_the_way) link = FilesystemHelper::FindReparsePointAbove(path);
  if (!link && FilesystemHelper::IsReparsePoint(path)) link = path;
  if (!link) return false;
  LOG_ERROR("refused to copy through a link. path={}. link={}", path.string(), link->string());
  error = std::make_error_code(std::errc::operation_not_permitted);
  return true;
}

// An entry that a standard user other than this account made or may change: the predecessor's
// folders lie below ProgramData, where any user may write, and a copy in this product's folders
// would count as the Administrators'. Logs it; the copy then fails, and the predecessor's data is kept.
bool IsAnotherUsers(const fs::path& path, std::error_code& error) {
  const auto user = FilesystemHelper::OtherUserWhoMayChange(path, winhost::GetThreadUserName());
  if (!user) return false;
  LOG_ERROR("refused to copy what another user could change. path={}. user={}", path.string(), WStringToString(*user));
  error = std::make_error_code(std::errc::operation_not_permitted);
  return true;
}

// Copies a file to `to` when nothing is there yet, under a passing name renamed into place once
// whole: a copy cut short (a full disk, a kill) leaves no part of a file under the real name, which
// a later run would take for the whole file and never copy again.
void CopyNewFile(const fs::path& from, const fs::path& to, std::error_code& error) {
  // Something there already is never overwritten; a status that cannot be read is an error.
  if (fs::symlink_status(to, error).type() != fs::file_type::not_found) return;
  error.clear();
  fs::path passing = to;
  passing += ".copying";
  if (fs::copy_file(from, passing, fs::copy_options::overwrite_existing, error)) fs::rename(passing, to, error);
  if (error) {
    std::error_code ignored;
    fs::remove(passing, ignored);
  }
}

// Copies the folder `source` into the folder `target`, entry by entry, never overwriting and never
// through a link; an entry that cannot be copied fails the copy but not the others.
void CopyFolderContents(const fs::path& source, const fs::path& target, std::error_code& error) {
  std::error_code list_error;
  for (fs::directory_iterator it(source, list_error), end; !list_error && it != end; it.increment(list_error)) {
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    std::error_code entry_error;
    if (IsLinked(from, false, entry_error) || IsLinked(to, false, entry_error) || IsAnotherUsers(from, entry_error)) {
      error = entry_error;
      continue;
    }
    const auto status = it->symlink_status(entry_error);
    if (fs::is_directory(status)) {
      if (!fs::is_directory(fs::symlink_status(to, entry_error))) fs::create_directory(to, entry_error);
      if (!entry_error) CopyFolderContents(from, to, entry_error);
    } else if (fs::is_regular_file(status)) {
      CopyNewFile(from, to, entry_error);
    }
    if (entry_error) error = entry_error;
  }
  if (list_error) error = list_error;
}

// Copies `source` onto `target` without overwriting anything already there; false (and `error`
// set) when the copy failed, a link on either side included.
bool CopyWithoutOverwriting(const fs::path& source, const fs::path& target, std::error_code& error) {
  error.clear();
  // Both sides before anything is made: a refused copy leaves no folder in a link's target.
  if (IsLinked(source, true, error) || IsLinked(target, true, error) || IsAnotherUsers(source, error)) return false;
  if (!fs::exists(target.parent_path(), error)) fs::create_directories(target.parent_path(), error);
  error.clear();
  if (fs::is_regular_file(fs::symlink_status(source, error))) {
    CopyNewFile(source, target, error);
    return !error;
  }
  if (!fs::is_directory(fs::symlink_status(target, error))) fs::create_directory(target, error);
  if (!error) CopyFolderContents(source, target, error);
  return !error;
}

}  // namespace

bool BaseAction::MigrateMsiBasedGWProgramData() {
  LOG_DEBUG("");
  try {
    const fs::path old_common_dir = GetMsiBasedGwProgramDataDir();
    LOG_DEBUG("old_common_program_data_dir={}", old_common_dir.string());
    const fs::path new_common_dir = GetProgramDataDir();
    LOG_DEBUG("new_common_program_data_dir={}", new_common_dir.string());

    const std::map<fs::path, fs::path> paths = {
        {old_common_dir / "settings", new_common_dir / "settings"},
        {GetMsiBasedGwUserDataDir() / "settings", GetAppDataSettingsDir()},
        {old_common_dir / "Drivers", new_common_dir / "Drivers"},
    };
    bool migrated = true;
    for (const auto& [old_path, new_path] : paths) {
      std::error_code error;
      if (!fs::exists(old_path, error) && !error) {
        LOG_DEBUG("old path doesn't exist. skipping migration. old_path={}", old_path.string());
        continue;
      }
      LOG_DEBUG("migrating path. old_path={}. new_path={}", old_path.string(), new_path.string());
      if (error || !CopyWithoutOverwriting(old_path, new_path, error)) {
        LOG_ERROR("failed to migrate path. error={}. old_path={}. new_path={}", error.message(), old_path.string(),
                  new_path.string());
        migrated = false;
      }
    }
    migrated = MigrateMsiBasedGWBackupsDir(old_common_dir) && migrated;
    CleanupMsiBasedGWRedundantFiles(new_common_dir / "settings");
    return migrated;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to migrate msi based gw program data. error={}", error.what());
    return false;
  }
}

bool BaseAction::MigrateMsiBasedGWBackupsDir(const fs::path& old_common_program_data_dir) {
  LOG_DEBUG("old_common_program_data_dir={}", old_common_program_data_dir.string());
  try {
    const fs::path new_default_backup_dir = GetProgramDataDir() / "Backup";
    const fs::path old_backup_dir = old_common_program_data_dir / "Backup";
    LOG_DEBUG("new_default_backup_dir={}. old_backup_dir={}", new_default_backup_dir.string(), old_backup_dir.string());

    // A value that is not a string reads as the default location.
    const fs::path stored_backup_path =
        SettingsHelper::Storage(GetProgramDataDir() / "settings" / "driver-manager", PlainStore())
            .Value(kBackupDirectoryKey, fs::path());
    LOG_DEBUG("stored_backup_path={}", stored_backup_path.string());

    // The predecessor wrote the folder as the user or the system spelled it: any spelling Windows
    // takes for the default folder is the default.
    if (!stored_backup_path.empty() && !IsSameWindowsPath(stored_backup_path, old_backup_dir)) {
      LOG_DEBUG("customized backup directory. stored_backup_path={}", stored_backup_path.string());
      SettingsHelper::Storage backup(GetProgramDataDir() / "settings" / "backup", PlainStore());
      if (!backup.Set(kBackupDirectoryKey, stored_backup_path)) {
        LOG_ERROR("failed to save custom backup path. path={}", stored_backup_path.string());
        return false;
      }
      LOG_DEBUG("saved custom backup path to new settings file. path={}", stored_backup_path.string());
      // Backups kept inside the predecessor's own folder would go with it.
      if (IsSameOrInsideWindowsPath(stored_backup_path, old_common_program_data_dir)) {
        LOG_WARN("custom backup directory lies in msi based gw data. stored_backup_path={}",
                 stored_backup_path.string());
        return false;
      }
      return true;
    }

    std::error_code error;
    if (!fs::exists(old_backup_dir, error) && !error) {
      LOG_DEBUG("old backup directory doesn't exist. skipping migration. old_backup_dir={}", old_backup_dir.string());
      return true;
    }
    LOG_DEBUG("migrating backups folder. old_backup_dir={}. new_default_backup_dir={}", old_backup_dir.string(),
              new_default_backup_dir.string());
    if (error || !CopyWithoutOverwriting(old_backup_dir, new_default_backup_dir, error)) {
      LOG_ERROR("failed to copy backups folder. error={}. old_backup_dir={}. new_default_backup_dir={}",
                error.message(), old_backup_dir.string(), new_default_backup_dir.string());
      return false;
    }
    LOG_DEBUG("successfully migrated backups folder");
    return UpdateBackupDatabasePaths(old_backup_dir, new_default_backup_dir);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to migrate msi based backups folder. error={}", error.what());
    return false;
  }
}

bool BaseAction::UpdateBackupDatabasePaths(const fs::path& old_backup_dir, const fs::path& new_backup_dir) {
  LOG_DEBUG("old_backup_dir={}. new_backup_dir={}", old_backup_dir.string(), new_backup_dir.string());
  try {
    const fs::path db_path = GetProgramDataDir() / "settings" / "drivers-backup.sqlite";
    LOG_DEBUG("db_path={}", db_path.string());
    std::error_code error;
    if (!fs::exists(db_path, error) && !error) {
      LOG_DEBUG("database doesn't exist. skipping database update");
      return true;
    }

    // The desktop application owns the schema: only the two columns read here must exist, and
    // every other column is left as it is.
    SqliteHelper::Database database(db_path);
    const auto columns = database.TableColumns("backups");
    const auto has = [&columns](const char* name) {
      return std::find(columns.begin(), columns.end(), name) != columns.end();
    };
    if (!has("id") || !has("directory_path")) {
      LOG_DEBUG("backup table not found");
      return true;
    }

    const std::string new_prefix = new_backup_dir.string();
    SqliteHelper::Transaction transaction(database);
    std::vector<std::pair<std::int64_t, std::string>> rows;
    auto select = database.Prepare("SELECT id, directory_path FROM backups");
    while (select.Step()) rows.emplace_back(select.ColumnInt64(0), select.ColumnText(1));
    LOG_DEBUG("found {} total backup entries in database", rows.size());

    auto update = database.Prepare("UPDATE backups SET directory_path = ?1 WHERE id = ?2");
    for (const auto& [id, directory_path] : rows) {
      // Rows carry the spelling the desktop application was given, which may differ from ours
      // in case and separators; the rest after the folder is kept as written.
      const auto rest = WindowsPathRestAfter(directory_path, old_backup_dir);
      if (!rest) continue;
      const std::string new_path = new_prefix + *rest;
      LOG_DEBUG("updating backup id={}. old_path={}. new_path={}", id, directory_path, new_path);
      update.Bind(1, new_path);
      update.Bind(2, id);
      update.Run();
    }
    transaction.Commit();
    return true;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to update backup database paths. error={}", error.what());
    return false;
  }
}

void BaseAction::CleanupMsiBasedGWRedundantFiles(const fs::path& new_settings_dir) {
  LOG_DEBUG("new_settings_dir={}", new_settings_dir.string());
  try {
    // Through a link the removals below would delete files of another folder.
    if (const auto link = FilesystemHelper::FindReparsePointAbove(new_settings_dir / "ff-configs")) {
      LOG_ERROR("refused to clean up through a link. new_settings_dir={}. link={}", new_settings_dir.string(),
                link->string());
      return;
    }
    for (const char* name : {"ff-configs", "original-partner-params"}) {
      const fs::path path = new_settings_dir / name;
      std::error_code error;
      // A folder goes only when empty; what stays is of no harm.
      if (fs::exists(path, error)) fs::remove(path, error);
    }
  } catch (const std::exception& error) {
    LOG_ERROR("failed to cleanup msi based gw redundant files. error={}", error.what());
  }
}

}  // namespace InstallerKernel
