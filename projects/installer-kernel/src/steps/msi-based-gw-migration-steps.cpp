// Carries the MSI-based predecessor's data over before the predecessor is removed with it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "filesystem_helper/entry-rights.h"
#include "filesystem_helper/final-path.h"
#include "filesystem_helper/reparse-points.h"
#include "filesystem_helper/tree-copy.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/msi-based-gw-data-record.h"
#include "logging/logging.h"
#include "settings_helper/storage.h"
#include "sqlite_helper/database.h"
#include "sqlite_helper/transaction.h"
#include "steps/backup-rows-merge.h"
#include "steps/msi-based-gw-database.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupDirectoryKey = "drivers_backup_directory_path";
// Settings of the predecessor this product no longer uses: its copy drops them.
constexpr const char* kRedundantSettings[] = {"ff-configs", "original-partner-params"};

SettingsHelper::StorageOptions PlainStore() {
  SettingsHelper::StorageOptions options;
  options.save_on_change = true;
  return options;
}

// What a copy notes of each file it makes: before the copy takes its name, and once it has.
struct CopyRecorders {
  std::function<bool(const fs::path& file, const FilesystemHelper::CopiedFile& copied)> before_naming;
  std::function<void(const fs::path& file, const FilesystemHelper::CopiedFile& copied)> after_naming;
};

CopyRecorders PlainCopyRecorders() {
  return {[](const fs::path& file, const FilesystemHelper::CopiedFile& copied) { return RecordMsiBasedGwCopy(file, copied); },
          [](const fs::path& file, const FilesystemHelper::CopiedFile& copied) { RecordMsiBasedGwCopyNamed(file, copied); }};
}

// The copy out of the predecessor's folders, which lie below ProgramData where any user may write:
// through handles, so that nothing swapped meanwhile sends it through a link. What another standard
// user could have made or changed there is not the predecessor's data: it is left out (a copy in
// this product's folders would count as the Administrators'), a link he could have made included
// (never gone through), and so is what `leave_out` says. An entry whose rights can't be read, or
// another link, fails the copy, and the predecessor's data is then kept. `record` notes each copy
// before it takes its name.
bool CopyWithoutOverwriting(const fs::path& source, const fs::path& target, std::error_code& error,
                            const CopyRecorders& record = PlainCopyRecorders(),
                            const std::function<bool(const fs::path&)>& leave_out = nullptr) {
  FilesystemHelper::CopyRules rules;
  rules.leave_out = [&leave_out](const FilesystemHelper::OpenEntry& entry) {
    return (leave_out && leave_out(entry.path())) || MsiBasedGwEntryOwner(entry) == EntryOwner::kAnotherUser ||
           (entry.IsLink() && IsMsiBasedGwLinkOfAnotherUser(entry.path()));
  };
  rules.accept = [](const FilesystemHelper::OpenEntry& entry) {
    return MsiBasedGwEntryOwner(entry) == EntryOwner::kThePredecessor;
  };
  rules.refuse_link = [](const fs::path& path, const fs::path& link) {
    LOG_ERROR("refused to copy through a link. path={}. link={}", path.string(), link.string());
  };
  // Recorded before the copy takes its name: what the predecessor writes after it, a kill
  // between them included, never counts as copied.
  rules.before_naming = [&record](const FilesystemHelper::OpenEntry& file, const FilesystemHelper::CopiedFile& copied) {
    return record.before_naming(file.path(), copied);
  };
  if (record.after_naming) {
    rules.after_naming = [&record](const FilesystemHelper::OpenEntry& file, const FilesystemHelper::CopiedFile& copied) {
      record.after_naming(file.path(), copied);
    };
  }
  return FilesystemHelper::CopyWithoutOverwriting(source, target, rules, error);
}

// Copies one file of the predecessor's and says what its copy was given (nothing when left out).
bool CopyTaking(const fs::path& source, const fs::path& target, std::optional<FilesystemHelper::CopiedFile>& copied,
                std::error_code& error) {
  const auto note = [&copied](const fs::path&, const FilesystemHelper::CopiedFile& made) {
    copied = made;
    return true;
  };
  return CopyWithoutOverwriting(source, target, error, {note, nullptr});
}

// The predecessor's backup database copied to `target` (nothing there yet) as SQLite reads it, its
// snapshot recorded as the copy of what the database was.
bool CopyDatabase(const fs::path& target, std::error_code& error) {
  if (fs::exists(fs::symlink_status(target, error)) || (error && error != std::errc::no_such_file_or_directory)) {
    return !error;  // never over anything: this product's own database is merged into instead
  }
  error.clear();
  auto snapshot = MsiBasedGwDatabaseSnapshot::Take(CopyTaking, error);
  if (!snapshot) return !error;
  const auto source = snapshot->source();
  const fs::path database = MsiBasedGwDatabasePath();
  const CopyRecorders record{
      [&](const fs::path&, const FilesystemHelper::CopiedFile& copied) {
        return RecordMsiBasedGwCopy(database, copied, source);
      },
      [&](const fs::path&, const FilesystemHelper::CopiedFile& copied) {
        RecordMsiBasedGwCopyNamed(database, copied, source);
      }};
  const bool copied = CopyWithoutOverwriting(MsiBasedGwDatabaseSnapshot::Path(), target, error, record);
  return snapshot->Remove() && copied;
}

// A file both sides changed since its copy, or that this product holds without ever having copied
// it: the predecessor's version is copied beside this product's own, which stays as the person
// left it, and recorded as such; a backup folder holding one goes whole, under a name of its own.
bool CopyBeside(const MsiBasedGwCarryOver& file, std::error_code& error) {
  const auto record_beside = [&file](const fs::path& source, const FilesystemHelper::CopiedFile& copied) {
    const fs::path beside = source == file.source ? file.target : file.target / source.lexically_relative(file.source);
    return RecordMsiBasedGwCopyBeside(source, beside, copied);
  };
  if (!CopyWithoutOverwriting(file.source, file.target, error, {record_beside, nullptr})) return false;
  LOG_WARN("msi based gw file changed on both sides, carried beside this product's. path={}. new_path={}. kept_path={}",
           file.source.string(), file.target.string(), file.kept.string());
  return true;
}

// A later run's carry-over (`scope`): each file copied without overwriting, but in place of this
// product's copy where that is still as it was made and the predecessor changed its file since,
// and beside it where both changed it. The backup database this product holds is merged once the
// backups are carried (`merge_backup_rows`).
bool CarryOverChangedFiles(CarryOverScope scope, bool& merge_backup_rows) {
  const auto files = MsiBasedGwFilesToCarryOver(scope);
  if (!files) return false;
  bool carried = true;
  for (const auto& file : *files) {
    std::error_code error;
    if (file.way == CarryOverWay::kMerge) {
      merge_backup_rows = true;
      continue;
    }
    if (file.way == CarryOverWay::kReplace) {
      LOG_INFO("carrying over msi based gw file changed after migration. path={}. new_path={}", file.source.string(),
               file.target.string());
      fs::remove(file.target, error);
    }
    const bool copied = !error && (file.way == CarryOverWay::kBeside         ? CopyBeside(file, error)
                                   : file.source == MsiBasedGwDatabasePath() ? CopyDatabase(file.target, error)
                                                                             : CopyWithoutOverwriting(file.source, file.target, error));
    if (!copied) {
      LOG_ERROR("failed to migrate path. error={}. old_path={}. new_path={}", error.message(), file.source.string(),
                file.target.string());
      carried = false;
    }
  }
  return carried;
}

// Records the user's own backup folder in this product's settings on the first copy, unless the
// product has one already (the user may have chosen anew since an earlier copy); a later carry-over
// leaves the setting as the person keeps it (his return to the default included). False when it
// could not be saved, or when the folder lies in the predecessor's data, which then must not go.
bool KeepCustomBackupDir(const fs::path& stored_backup_path, const fs::path& chosen,
                         BaseAction::MigrationPass pass) {
  if (!chosen.empty()) {
    LOG_INFO("backup directory already set, kept. path={}. stored_backup_path={}", chosen.string(),
             stored_backup_path.string());
  } else if (pass == BaseAction::MigrationPass::kCarryOver) {
    LOG_DEBUG("backup directory left as it is. stored_backup_path={}", stored_backup_path.string());
  } else if (!SettingsHelper::Storage(GetProgramDataDir() / "settings" / "backup", PlainStore())
                  .Set(kBackupDirectoryKey, stored_backup_path)) {
    LOG_ERROR("failed to save custom backup path. path={}", stored_backup_path.string());
    return false;
  } else {
    LOG_DEBUG("saved custom backup path to new settings file. path={}", stored_backup_path.string());
  }
  for (const fs::path& data_dir : {GetMsiBasedGwProgramDataDir(), GetMsiBasedGwUserDataDir()}) {
    if (FilesystemHelper::IsSameOrInsideFolder(stored_backup_path, data_dir)) {
      LOG_WARN("custom backup directory lies in msi based gw data. stored_backup_path={}", stored_backup_path.string());
      return false;
    }
  }
  return true;
}

// Where a backup row's folder lies once the backups are carried: one in the predecessor's Backup
// folder in this product's, or in the copy it was carried apart to (the rest after the folder kept
// as written, in the spelling the desktop application was given); nothing for any other.
BackupRowPlace BackupRowPlaceAfterCopy(const fs::path& old_backup_dir, const fs::path& new_backup_dir,
                                       const MsiBasedGwBackupsApart& apart) {
  return [=](const std::string& directory_path) -> std::optional<std::string> {
    const auto rest = WindowsPathRestAfter(directory_path, old_backup_dir);
    if (!rest) return std::nullopt;
    for (const auto& [old_folder, copy] : apart) {
      if (const auto inside = WindowsPathRestAfter(directory_path, fs::path(old_folder))) return copy.string() + *inside;
    }
    return new_backup_dir.string() + *rest;
  };
}

// The predecessor's rows, in its database's snapshot, merged into this product's database at
// `db_path`; where no row can be
// added (its table or a row that this one cannot take), the predecessor's database is kept beside
// this product's, whole, and said so: the rows' backups are carried all the same. False when
// neither could be done.
bool MergeRowsOrKeepBeside(const fs::path& db_path, const BackupRowPlace& place) {
  const fs::path old_db_path = MsiBasedGwDatabasePath();
  try {
    const int added = MergeBackupRows(db_path, MsiBasedGwDatabaseSnapshot::Path(), place);
    LOG_WARN("msi based gw backup rows merged into this product's. path={}. new_path={}. rows_added={}",
             old_db_path.string(), db_path.string(), added);
    return true;
  } catch (const std::exception& merge_error) {
    const fs::path kept = MsiBasedGwNameBeside(old_db_path, db_path);
    std::error_code error;
    if (!CopyWithoutOverwriting(MsiBasedGwDatabaseSnapshot::Path(), kept, error,
                                {[](const fs::path&, const FilesystemHelper::CopiedFile&) { return true; }, nullptr})) {
      LOG_ERROR("failed to merge msi based gw backup rows. error={}. kept_error={}", merge_error.what(), error.message());
      return false;
    }
    LOG_WARN("msi based gw backup rows can't be merged, its database kept beside this product's. path={}. new_path={}. "
             "kept_path={}. error={}",
             old_db_path.string(), db_path.string(), kept.string(), merge_error.what());
    return true;
  }
}

}  // namespace

bool BaseAction::MigrateMsiBasedGWProgramData(MigrationPass pass) {
  LOG_DEBUG("");
  try {
    const fs::path old_common_dir = GetMsiBasedGwProgramDataDir();
    LOG_DEBUG("old_common_program_data_dir={}", old_common_dir.string());
    const fs::path new_common_dir = GetProgramDataDir();
    LOG_DEBUG("new_common_program_data_dir={}", new_common_dir.string());

    // A later run carries over only what changed since the first copy, its default backups included.
    // A first copy after one cut short takes what the predecessor changed since then too, and the
    // predecessor's version of a file this product already holds as its own goes beside it.
    const std::map<fs::path, fs::path> paths =
        pass == MigrationPass::kFirstCopy ? MsiBasedGwCopiedFolders() : std::map<fs::path, fs::path>();
    bool merge_backup_rows = false;
    bool migrated = CarryOverChangedFiles(
        pass == MigrationPass::kFirstCopy ? CarryOverScope::kChangedCopies : CarryOverScope::kAll, merge_backup_rows);
    for (const auto& [old_path, new_path] : paths) {
      std::error_code error;
      // A folder another user made a mount point holds nothing of the predecessor's.
      if (fs::is_symlink(fs::symlink_status(old_path, error)) && IsMsiBasedGwLinkOfAnotherUser(old_path)) continue;
      if (!fs::exists(old_path, error) && !error) {
        LOG_DEBUG("old path doesn't exist. skipping migration. old_path={}", old_path.string());
        continue;
      }
      LOG_DEBUG("migrating path. old_path={}. new_path={}", old_path.string(), new_path.string());
      // The database goes as SQLite reads it, once its folder is carried.
      const auto database = [](const fs::path& path) {
        return path == MsiBasedGwDatabasePath() || IsMsiBasedGwDatabaseSideFile(path);
      };
      const bool settings = old_path == MsiBasedGwDatabasePath().parent_path();
      if (error || !CopyWithoutOverwriting(old_path, new_path, error, PlainCopyRecorders(), database) ||
          (settings && !CopyDatabase(new_path / MsiBasedGwDatabasePath().filename(), error))) {
        LOG_ERROR("failed to migrate path. error={}. old_path={}. new_path={}", error.message(), old_path.string(),
                  new_path.string());
        migrated = false;
      }
    }
    migrated = MigrateMsiBasedGWBackupsDir(old_common_dir, pass) && migrated;
    // Last: a row goes in only with its backup folder, and the merge counts as done only once
    // every backup came over.
    if (merge_backup_rows) migrated = MergeMsiBasedGwBackupRows(migrated) && migrated;
    return CleanupMsiBasedGWRedundantFiles(new_common_dir / "settings") && migrated;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to migrate msi based gw program data. error={}", error.what());
    return false;
  }
}

bool BaseAction::MigrateMsiBasedGWBackupsDir(const fs::path& old_common_program_data_dir, MigrationPass pass) {
  LOG_DEBUG("old_common_program_data_dir={}", old_common_program_data_dir.string());
  try {
    const fs::path new_default_backup_dir = GetProgramDataDir() / "Backup";
    const fs::path old_backup_dir = old_common_program_data_dir / "Backup";
    LOG_DEBUG("new_default_backup_dir={}. old_backup_dir={}", new_default_backup_dir.string(), old_backup_dir.string());

    // The desktop application's settings, only read: a text caught half-written stays as it is.
    // Where the backups are is unknown while either cannot be read, and the predecessor's data
    // then stays. A value that is not a string reads as the default location.
    const fs::path settings_dir = GetProgramDataDir() / "settings";
    const auto read_only = SettingsHelper::StorageOptions::ReadOnly();
    const SettingsHelper::Storage driver_manager(settings_dir / "driver-manager", read_only);
    const SettingsHelper::Storage backup(settings_dir / "backup", read_only);
    if (driver_manager.IsUnreadable() || backup.IsUnreadable()) {
      LOG_ERROR("backup directory unknown: a backup setting can't be read. settings_dir={}", settings_dir.string());
      return false;
    }
    const fs::path stored_backup_path = driver_manager.Value(kBackupDirectoryKey, fs::path());
    LOG_DEBUG("stored_backup_path={}", stored_backup_path.string());

    // The predecessor wrote the folder as the user or the system spelled it: any spelling Windows
    // takes for the default folder is the default. Backups may lie in both: the older ones stay in
    // the default folder when the user chooses another.
    bool custom_kept = true;
    if (!stored_backup_path.empty() && !IsSameWindowsPath(stored_backup_path, old_backup_dir)) {
      LOG_DEBUG("customized backup directory. stored_backup_path={}", stored_backup_path.string());
      custom_kept = KeepCustomBackupDir(stored_backup_path, backup.Value(kBackupDirectoryKey, fs::path()), pass);
    }

    std::error_code error;
    if (!fs::exists(old_backup_dir, error) && !error) {
      LOG_DEBUG("old backup directory doesn't exist. skipping migration. old_backup_dir={}", old_backup_dir.string());
      return custom_kept;
    }
    LOG_DEBUG("migrating backups folder. old_backup_dir={}. new_default_backup_dir={}", old_backup_dir.string(),
              new_default_backup_dir.string());
    // A backup folder carried under a name of its own stays out of this product's one of that name.
    const auto apart = MsiBasedGwBackupsCarriedApart();
    if (!apart) return false;
    const auto carried_apart = [&apart](const fs::path& path) { return apart->contains(path.generic_string()); };
    if (error || (pass == MigrationPass::kFirstCopy &&
                  !CopyWithoutOverwriting(old_backup_dir, new_default_backup_dir, error, PlainCopyRecorders(),
                                          carried_apart))) {
      LOG_ERROR("failed to copy backups folder. error={}. old_backup_dir={}. new_default_backup_dir={}",
                error.message(), old_backup_dir.string(), new_default_backup_dir.string());
      return false;
    }
    LOG_DEBUG("successfully migrated backups folder");
    return UpdateBackupDatabasePaths(old_backup_dir, new_default_backup_dir) && custom_kept;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to migrate msi based backups folder. error={}", error.what());
    return false;
  }
}

bool BaseAction::UpdateBackupDatabasePaths(const fs::path& old_backup_dir, const fs::path& new_backup_dir) {
  LOG_DEBUG("old_backup_dir={}. new_backup_dir={}", old_backup_dir.string(), new_backup_dir.string());
  const fs::path old_db_path = GetMsiBasedGwProgramDataDir() / "settings" / "drivers-backup.sqlite";
  bool as_made = false;
  try {
    const fs::path db_path = GetProgramDataDir() / "settings" / "drivers-backup.sqlite";
    LOG_DEBUG("db_path={}", db_path.string());
    std::error_code error;
    if (!fs::exists(db_path, error) && !error) {
      LOG_DEBUG("database doesn't exist. skipping database update");
      return true;
    }
    // Taken before anything opens it: a database the person changed since its copy is his own,
    // and the predecessor's newer one must never take its place.
    as_made = IsMsiBasedGwCopyAsMade(old_db_path, db_path);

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

    const auto apart = MsiBasedGwBackupsCarriedApart();
    if (!apart) return false;
    const auto place = BackupRowPlaceAfterCopy(old_backup_dir, new_backup_dir, *apart);
    SqliteHelper::Transaction transaction(database);
    std::vector<std::pair<std::int64_t, std::string>> rows;
    auto select = database.Prepare("SELECT id, directory_path FROM backups");
    while (select.Step()) rows.emplace_back(select.ColumnInt64(0), select.ColumnText(1));
    LOG_DEBUG("found {} total backup entries in database", rows.size());

    auto update = database.Prepare("UPDATE backups SET directory_path = ?1 WHERE id = ?2");
    for (const auto& [id, directory_path] : rows) {
      // Rows carry the spelling the desktop application was given, which may differ from ours
      // in case and separators; the rest after the folder is kept as written.
      const auto new_path = place(directory_path);
      if (!new_path) continue;
      LOG_DEBUG("updating backup id={}. old_path={}. new_path={}", id, directory_path, *new_path);
      update.Bind(1, *new_path);
      update.Bind(2, id);
      update.Run();
    }
    transaction.Commit();
  } catch (const std::exception& error) {
    LOG_ERROR("failed to update backup database paths. error={}", error.what());
    return false;
  }
  // Still the copy made: what the predecessor adds to its database later replaces it.
  if (as_made) RecordMsiBasedGwCopyChanged(old_db_path, GetProgramDataDir() / "settings" / "drivers-backup.sqlite");
  return true;
}

bool BaseAction::MergeMsiBasedGwBackupRows(bool backups_carried) {
  LOG_DEBUG("backups_carried={}", backups_carried);
  const fs::path old_db_path = MsiBasedGwDatabasePath();
  const fs::path db_path = GetProgramDataDir() / "settings" / "drivers-backup.sqlite";
  try {
    // Read from a snapshot of this product's own: the predecessor's folder is one any user may change.
    std::error_code error;
    auto snapshot = MsiBasedGwDatabaseSnapshot::Take(CopyTaking, error);
    if (!snapshot) return !error && backups_carried;
    const auto apart = MsiBasedGwBackupsCarriedApart();
    if (!apart) return false;
    const auto place = BackupRowPlaceAfterCopy(GetMsiBasedGwProgramDataDir() / "Backup", GetProgramDataDir() / "Backup",
                                               *apart);
    if (!MergeRowsOrKeepBeside(db_path, place)) return false;
    snapshot->Remove();
    // A row whose backup did not all come over waits for the next run's merge.
    return backups_carried && RecordMsiBasedGwMerge(old_db_path, snapshot->source());
  } catch (const std::exception& error) {
    LOG_ERROR("failed to merge msi based gw backup rows. error={}", error.what());
    return false;
  }
}

bool BaseAction::CleanupMsiBasedGWRedundantFiles(const fs::path& new_settings_dir) {
  LOG_DEBUG("new_settings_dir={}", new_settings_dir.string());
  try {
    // Through a link the removals below would delete files of another folder: refused for good. A
    // folder that could not be checked leaves them for a later run.
    if (const auto above = FilesystemHelper::CheckFoldersAbove(new_settings_dir / "ff-configs"); above) {
      if (!above->IsUnreadable()) {
        LOG_ERROR("refused to clean up through a link. new_settings_dir={}. link={}", new_settings_dir.string(),
                  above->path.string());
        return true;
      }
      for (const char* name : kRedundantSettings) {
        LOG_ERROR("msi based gw redundant file kept for a later run: a folder on the way can't be checked. path={}. "
                  "folder={}. error={}",
                  (new_settings_dir / name).string(), above->path.string(), above->read_error);
      }
      return false;
    }
    bool removed = true;
    for (const char* name : kRedundantSettings) {
      // A copy of one cut short too: no carry-over ever copies it again.
      for (const fs::path& path : {new_settings_dir / name, FilesystemHelper::PassingName(new_settings_dir / name)}) {
        std::error_code error;
        // A folder goes only when empty; what stays is of no harm.
        if (fs::exists(fs::symlink_status(path, error)) && !error) fs::remove(path, error);
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::directory_not_empty) {
          LOG_ERROR("failed to remove msi based gw redundant file. path={}. error={}", path.string(), error.message());
          removed = false;
        }
      }
    }
    return removed;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to cleanup msi based gw redundant files. error={}", error.what());
    return false;
  }
}

}  // namespace InstallerKernel
