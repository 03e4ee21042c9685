#include "installer-kernel/msi-based-gw-data-record.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "crypt-helper/sha256.h"
#include "filesystem_helper/final-path.h"
#include "filesystem_helper/open-entry.h"
#include "filesystem_helper/tree-copy.h"
#include "logging/logging.h"
#include "settings_helper/storage.h"
#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/file-io.h"
#include "winhost/file-security.h"
#include "winhost/handles.h"
#include "winhost/identity.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using FilesystemHelper::OpenEntry;

// One line per copy, appended as each copy is made: a record rewritten whole for each file would
// take time by the square of their number.
fs::path RecordPath() { return GetProgramDataDir() / "settings" / "msi-based-gw-copied"; }

nlohmann::json Fingerprint(std::uint64_t size, const std::string& sha256) {
  return {{"size", size}, {"sha256", sha256}};
}

// What the record holds of one of the predecessor's files: the fingerprint of what its last copy
// was given and, when this program changed that copy since (the backup rows), of the copy as it
// left it.
struct RecordedCopy {
  nlohmann::json source;
  nlohmann::json copy;
  bool named = false;  // the copy took its name (a line written after it did)
};

// A copy of one of the predecessor's files made beside this product's own, and the fingerprint of
// what it was given.
struct CopyBeside {
  fs::path path;
  nlohmann::json source;
};

struct Record {
  std::map<std::string, RecordedCopy> copies;
  std::multimap<std::string, CopyBeside> besides;  // by the predecessor's file
  std::multimap<std::string, nlohmann::json> merged;  // the predecessor's file, what it was when merged
  MsiBasedGwBackupsApart backups_apart;
};

// What SQLite keeps beside a database: its log, the log's index, the journal of a write.
constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};

fs::path OldBackupDir() { return GetMsiBasedGwProgramDataDir() / "Backup"; }
fs::path NewBackupDir() { return GetProgramDataDir() / "Backup"; }

// The first name of `path` below `folder`, and the rest after it; nothing when `path` does not lie
// deeper than a name of its own below `folder`.
std::optional<std::pair<fs::path, fs::path>> SplitBelow(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == ".." || std::distance(relative.begin(), relative.end()) < 2) {
    return std::nullopt;
  }
  return std::pair(*relative.begin(), relative.lexically_relative(*relative.begin()));
}

// A file of one of the predecessor's backup folders copied beside this product's: that folder went
// under a name of its own (the last such line names the folder's latest copy).
void NoteBackupApart(Record& record, const fs::path& file, const fs::path& beside) {
  const auto old_folder = SplitBelow(file, OldBackupDir());
  const auto new_folder = SplitBelow(beside, NewBackupDir());
  // A copy beside inside the folder itself (an earlier build's) carried no folder apart.
  if (old_folder && new_folder && old_folder->first != new_folder->first) {
    record.backups_apart[(OldBackupDir() / old_folder->first).generic_string()] = NewBackupDir() / new_folder->first;
  }
}

// The predecessor's files the record holds. A line that does not read (a write cut by a kill)
// names no copy that took its name. Throws when the record is there but cannot be read.
Record ReadRecord() {
  Record record;
  const auto file = OpenEntry::Open(RecordPath());
  if (!file) {
    const auto error = winhost::GetLastError();
    if (error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND) return record;
    throw std::runtime_error("msi based gw data record can't be opened. error=" + std::to_string(error));
  }
  const auto text = file->Read();
  if (!text) throw std::runtime_error("msi based gw data record can't be read");
  std::size_t start = 0;
  for (std::size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
    const auto line = nlohmann::json::parse(text->substr(start, end - start), nullptr, false);
    if (!line.is_object()) continue;
    const auto text_of = [&line](const char* key) {
      return line.contains(key) && line[key].is_string() ? line[key].get<std::string>() : std::string();
    };
    const auto source = Fingerprint(line.value("size", std::uint64_t{0}), line.value("sha256", ""));
    // Kept out of the copies' key: a reader that knows no copy beside skips it.
    if (const auto beside_of = text_of("beside_of"); !beside_of.empty() && !text_of("beside").empty()) {
      record.besides.emplace(beside_of, CopyBeside{fs::path(text_of("beside")), source});
      NoteBackupApart(record, fs::path(beside_of), fs::path(text_of("beside")));
      continue;
    }
    if (const auto merged = text_of("merged"); !merged.empty()) {
      record.merged.emplace(merged, source);
      continue;
    }
    if (text_of("path").empty()) continue;
    const auto copy = line.contains("copy_sha256")
                          ? Fingerprint(line.value("copy_size", std::uint64_t{0}), line.value("copy_sha256", ""))
                          : source;
    record.copies[text_of("path")] = {source, copy, line.value("named", false)};
  }
  return record;
}

// Appends `line` to the record, whole or not at all as far as a reader goes (it ends the line).
bool AppendToRecord(const std::string& line) {
  std::error_code ignored;
  fs::create_directories(RecordPath().parent_path(), ignored);
  const std::wstring path = PathToWString(RecordPath());
  winhost::HANDLE file = winhost::CreateFileW(path, winhost::FILE_APPEND_DATA, winhost::OPEN_EXISTING);
  if (file == winhost::INVALID_HANDLE_VALUE && winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND) {
    file = winhost::CreateFileW(path, winhost::FILE_APPEND_DATA, winhost::CREATE_NEW);
  }
  if (file == winhost::INVALID_HANDLE_VALUE) return false;
  winhost::DWORD written = 0;
  const bool whole = winhost::WriteFile(file, line.data(), static_cast<winhost::DWORD>(line.size()), &written) &&
                     written == line.size();
  winhost::CloseHandle(file);
  return whole;
}

// Appends the line of one copy of `file`: the fingerprint of what it was given, with `names`; with
// `source`, the fingerprint of what the file was, and of the copy apart.
bool RecordCopy(const fs::path& file, const FilesystemHelper::CopiedFile& copied, const nlohmann::json& names,
                const std::optional<FilesystemHelper::CopiedFile>& source = std::nullopt) {
  try {
    nlohmann::json line = Fingerprint(source.value_or(copied).size, source.value_or(copied).sha256);
    if (source) line.update({{"copy_size", copied.size}, {"copy_sha256", copied.sha256}});
    line.update(names);
    if (AppendToRecord(line.dump() + "\n")) return true;
    LOG_ERROR("failed to record msi based gw copy. path={}. error={}", file.string(), winhost::GetLastError());
  } catch (const std::exception& error) {
    LOG_ERROR("failed to record msi based gw copy. path={}. error={}", file.string(), error.what());
  }
  return false;
}

// Every folder whose files the removal deletes with the predecessor's data, with where the
// migration puts them: the copied folders and the default backup folder.
std::map<fs::path, fs::path> RecordedFolders() {
  auto folders = MsiBasedGwCopiedFolders();
  folders.emplace(GetMsiBasedGwProgramDataDir() / "Backup", GetProgramDataDir() / "Backup");
  return folders;
}

// The migration deletes these from its copy: this product no longer uses them.
bool IsDroppedByTheMigration(const fs::path& file) {
  const fs::path settings = GetMsiBasedGwProgramDataDir() / "settings";
  return file == settings / "ff-configs" || file == settings / "original-partner-params";
}

// A file's size and SHA-256, read block by block through its handle; nothing when it cannot be read.
std::optional<nlohmann::json> FingerprintOf(const OpenEntry& file) {
  Sha256 hash;
  std::uint64_t size = 0;
  const bool read = file.ReadBlocks([&](std::string_view block) {
    hash.Update(block);
    size += block.size();
    return true;
  });
  if (!read) return std::nullopt;
  return Fingerprint(size, hash.HexDigest());
}

// Calls `visit` with each file below `folder`, opened through handles (the folder lies where a
// standard user may write). False when a link was met or an entry could not be read; a missing
// folder holds nothing.
bool VisitFiles(const fs::path& folder, const std::function<void(const fs::path&, const OpenEntry&)>& visit) {
  fs::path link;
  auto top = OpenEntry::OpenFolder(folder, &link);
  if (!top) {
    if (link == folder && IsMsiBasedGwLinkOfAnotherUser(link)) return true;
    if (!link.empty()) LOG_ERROR("refused to read through a link. path={}. link={}", folder.string(), link.string());
    std::error_code error;
    return link.empty() && !fs::exists(folder, error) && !error;
  }
  if (const auto owner = MsiBasedGwEntryOwner(*top); owner != EntryOwner::kThePredecessor) {
    return owner == EntryOwner::kAnotherUser;
  }
  bool whole = true;
  const std::function<void(const OpenEntry&)> walk = [&](const OpenEntry& dir) {
    const auto names = dir.ChildNames();
    if (!names) {
      whole = false;
      return;
    }
    for (const auto& name : *names) {
      const auto entry = dir.OpenChild(name);
      const auto owner = entry ? MsiBasedGwEntryOwner(*entry) : EntryOwner::kUnknown;
      if (owner == EntryOwner::kAnotherUser || (entry && entry->IsLink() && IsMsiBasedGwLinkOfAnotherUser(entry->path()))) {
        continue;
      }
      if (!entry || entry->IsLink() || owner == EntryOwner::kUnknown) {
        whole = false;
      } else if (entry->IsRealFolder()) {
        walk(*entry);
      } else {
        visit(entry->path(), *entry);
      }
    }
  };
  walk(*top);
  return whole;
}

std::optional<nlohmann::json> OwnFileFingerprint(const fs::path& path) {
  const auto file = OpenEntry::Open(path);
  if (!file || file->IsRealFolder() || file->IsLink()) return std::nullopt;
  return FingerprintOf(*file);
}

// Whether the record holds the copy of `file` at `copy` with `fingerprint`, the copy having taken
// its name: one still under its passing name, or never named and not there (its leftover gone), was
// recorded but cut short before it took it. One named and gone since was deleted in this product.
bool IsRecordedCopy(const Record& record, const fs::path& file, const fs::path& copy,
                    const nlohmann::json& fingerprint) {
  const auto at = record.copies.find(file.generic_string());
  if (at == record.copies.end() || at->second.source != fingerprint) return false;
  std::error_code passing;
  std::error_code named;
  return !fs::exists(FilesystemHelper::PassingName(copy), passing) && !passing &&
         (at->second.named || (fs::exists(copy, named) && !named));
}

// Whether `file`, as `fingerprint` says it is now, was carried beside this product's own copy:
// the record holds such a copy of it, and it is there as it was given. One the predecessor wrote
// again since is carried again.
bool IsCarriedBeside(const Record& record, const fs::path& file, const nlohmann::json& fingerprint) {
  const auto [first, last] = record.besides.equal_range(file.generic_string());
  return std::any_of(first, last, [&fingerprint](const auto& entry) {
    return entry.second.source == fingerprint && OwnFileFingerprint(entry.second.path) == fingerprint;
  });
}

// Whether `file`, as `fingerprint` says it is now, had its rows merged into this product's `copy`,
// which is still there.
bool IsMerged(const Record& record, const fs::path& file, const fs::path& copy, const nlohmann::json& fingerprint) {
  const auto [first, last] = record.merged.equal_range(file.generic_string());
  std::error_code error;
  return std::any_of(first, last, [&fingerprint](const auto& entry) { return entry.second == fingerprint; }) &&
         fs::exists(copy, error) && !error;
}

bool IsCarried(const Record& record, const fs::path& file, const fs::path& copy, const nlohmann::json& fingerprint) {
  return IsRecordedCopy(record, file, copy, fingerprint) || IsCarriedBeside(record, file, fingerprint) ||
         IsMerged(record, file, copy, fingerprint);
}

bool IsBackupDatabase(const fs::path& file) { return file == MsiBasedGwDatabasePath(); }

bool IsPartnerParameters(const fs::path& file) {
  return file == GetMsiBasedGwProgramDataDir() / "settings" / "current-partner-params";
}

// The fingerprint of one of the predecessor's files; the database's with the logs SQLite reads with
// it (one of another user's is none of its). Nothing when a file there cannot be read.
std::optional<nlohmann::json> FileFingerprintOf(const fs::path& file, const OpenEntry& entry) {
  const auto main = FingerprintOf(entry);
  if (!main || !IsBackupDatabase(file)) return main;
  std::map<std::string, FilesystemHelper::CopiedFile> logs;
  for (const char* suffix : kMsiBasedGwDatabaseLogs) {
    const fs::path path = fs::path(file) += suffix;
    const auto log = OpenEntry::Open(path);
    if (!log) {
      const auto error = winhost::GetLastError();
      if (error == winhost::ERROR_FILE_NOT_FOUND) continue;
      return std::nullopt;
    }
    const auto owner = MsiBasedGwEntryOwner(*log);
    if (owner == EntryOwner::kAnotherUser || (log->IsLink() && IsMsiBasedGwLinkOfAnotherUser(path))) continue;
    const auto read = owner == EntryOwner::kThePredecessor && !log->IsLink() ? FingerprintOf(*log) : std::nullopt;
    if (!read) return std::nullopt;
    logs[suffix] = {(*read)["size"].get<std::uint64_t>(), (*read)["sha256"].get<std::string>()};
  }
  const auto whole = MsiBasedGwDatabaseFingerprint(
      {(*main)["size"].get<std::uint64_t>(), (*main)["sha256"].get<std::string>()}, logs);
  return Fingerprint(whole.size, whole.sha256);
}

bool IsTaken(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error)) || (error && error != std::errc::no_such_file_or_directory);
}

// A free name beside this product's `copy` for the predecessor's version of it, saying where it
// comes from ("driver-manager.msi-based-gw", a backup folder "Backup 1.msi-based-gw"), numbered
// when taken here or by one of the predecessor's own entries beside `file` (whose copy goes there).
fs::path BesideName(const fs::path& file, const fs::path& copy, bool folder = false) {
  constexpr int kMostTaken = 1000;
  for (int number = 1; number <= kMostTaken; ++number) {
    const std::string mark = number == 1 ? ".msi-based-gw" : ".msi-based-gw-" + std::to_string(number);
    const fs::path name = folder ? copy.filename().string() + mark
                                 : copy.stem().string() + mark + copy.extension().string();
    if (!IsTaken(copy.parent_path() / name) && !IsTaken(file.parent_path() / name)) return copy.parent_path() / name;
  }
  throw std::runtime_error("no free name beside " + copy.string());
}

// How one of the predecessor's files reaches its place `copy` in this product, if it has not.
std::optional<MsiBasedGwCarryOver> WayOver(const Record& record, const fs::path& file, const OpenEntry& entry,
                                           const fs::path& copy, CarryOverScope scope) {
  const auto own = OwnFileFingerprint(copy);
  const auto at = record.copies.find(file.generic_string());
  const bool recorded = at != record.copies.end();
  // A file never copied is read only where this product holds one in its place: the rest is
  // simply copied.
  const auto fingerprint = recorded || own ? FileFingerprintOf(file, entry) : std::nullopt;
  if (fingerprint && IsCarried(record, file, copy, *fingerprint)) return std::nullopt;
  // The database's rows are merged into this product's, whoever changed it: the person's own
  // rows stay listed beside the predecessor's.
  if (fingerprint && own && IsBackupDatabase(file)) return MsiBasedGwCarryOver{file, copy, CarryOverWay::kMerge, copy};
  // Changed since its copy while this product's copy is still as copied: the newer one goes in
  // its place.
  if (recorded && fingerprint && own == std::optional<nlohmann::json>(at->second.copy)) {
    return MsiBasedGwCarryOver{file, copy, CarryOverWay::kReplace};
  }
  if (fingerprint && own == fingerprint) return std::nullopt;  // this product has it
  // This product's file differs, changed since the copy or never one (the older edition
  // installed again): it stays as it is, and the predecessor's goes beside it.
  if (fingerprint && own) {
    // Its partner parameters were read into this product's own store, the one that counts, when
    // that was made: beside it nothing would read them.
    if (IsPartnerParameters(file)) return std::nullopt;
    return MsiBasedGwCarryOver{file, BesideName(file, copy), CarryOverWay::kBeside, copy};
  }
  if (scope == CarryOverScope::kAll) return MsiBasedGwCarryOver{file, copy};
  return std::nullopt;
}

// The predecessor's backup folders each carried whole to one place: its own name in this product,
// or a name of its own once a file of it would otherwise go beside this product's (never a copy
// beside inside a backup folder, which no row names). Files of a folder already carried apart go
// on into its copy, unless the predecessor changed what that copy holds since: the folder then
// goes apart anew.
class BackupsPlan {
 public:
  BackupsPlan(const Record& record, CarryOverScope scope) : record_(record), scope_(scope) {}

  void Add(const fs::path& file, const OpenEntry& entry, const fs::path& copy) {
    const auto split = SplitBelow(file, OldBackupDir());
    if (!split) {
      if (auto way = WayOver(record_, file, entry, copy, scope_)) loose_.push_back(std::move(*way));
      return;
    }
    const fs::path folder = OldBackupDir() / split->first;
    if (anew_.contains(folder)) return;
    const auto apart = record_.backups_apart.find(folder.generic_string());
    if (apart == record_.backups_apart.end()) {
      auto way = WayOver(record_, file, entry, copy, scope_);
      if (way && way->way == CarryOverWay::kBeside) {
        anew_.insert(folder);
      } else if (way) {
        by_folder_[folder].push_back(std::move(*way));
      }
      return;
    }
    const fs::path there = apart->second / split->second;
    const auto fingerprint = FingerprintOf(entry);
    if (fingerprint && OwnFileFingerprint(there) == fingerprint) return;
    if (!fingerprint || !IsTaken(there)) {
      by_folder_[folder].push_back({file, there, CarryOverWay::kBeside, copy});
    } else {
      anew_.insert(folder);
    }
  }

  std::vector<MsiBasedGwCarryOver> Files() && {
    std::vector<MsiBasedGwCarryOver> files = std::move(loose_);
    for (auto& [folder, ways] : by_folder_) {
      if (!anew_.contains(folder)) std::move(ways.begin(), ways.end(), std::back_inserter(files));
    }
    for (const auto& folder : anew_) {
      const fs::path own = NewBackupDir() / folder.filename();
      files.push_back({folder, BesideName(folder, own, true), CarryOverWay::kBeside, own});
    }
    return files;
  }

 private:
  const Record& record_;
  CarryOverScope scope_;
  std::vector<MsiBasedGwCarryOver> loose_;
  std::map<fs::path, std::vector<MsiBasedGwCarryOver>> by_folder_;
  std::set<fs::path> anew_;
};

// The predecessor's files to carry over (see `CarryOverScope`); nothing when the record or a folder
// can't be read whole.
std::optional<std::vector<MsiBasedGwCarryOver>> FilesToCarryOver(CarryOverScope scope) {
  const auto record = ReadRecord();
  std::vector<MsiBasedGwCarryOver> files;
  BackupsPlan backups(record, scope);
  for (const auto& [folder, target] : RecordedFolders()) {
    const bool whole = VisitFiles(folder, [&](const fs::path& file, const OpenEntry& entry) {
      if (IsDroppedByTheMigration(file) || IsMsiBasedGwDatabaseSideFile(file)) return;
      const fs::path copy = target / file.lexically_relative(folder);
      if (folder == OldBackupDir()) {
        backups.Add(file, entry, copy);
      } else if (auto way = WayOver(record, file, entry, copy, scope)) {
        files.push_back(std::move(*way));
      }
    });
    if (!whole) {
      LOG_WARN("msi based gw data can't be carried over. path={}", folder.string());
      return std::nullopt;
    }
  }
  auto backup_files = std::move(backups).Files();
  files.insert(files.end(), std::make_move_iterator(backup_files.begin()), std::make_move_iterator(backup_files.end()));
  return files;
}

// Whether any of the predecessor's files is not all in this product: what a carry-over would take.
bool IsChangedSinceCopy() {
  const auto files = FilesToCarryOver(CarryOverScope::kAll);
  if (!files) {
    LOG_WARN("msi based gw data can't be compared. path={}", GetMsiBasedGwProgramDataDir().string());
    return true;
  }
  for (const auto& file : *files) {
    LOG_WARN("msi based gw file changed after migration. path={}. new_path={}", file.source.string(),
             file.target.string());
  }
  return !files->empty();
}

}  // namespace

std::map<fs::path, fs::path> MsiBasedGwCopiedFolders() {
  const fs::path old_common_dir = GetMsiBasedGwProgramDataDir();
  const fs::path new_common_dir = GetProgramDataDir();
  return {
      {old_common_dir / "settings", new_common_dir / "settings"},
      {GetMsiBasedGwUserDataDir() / "settings", GetAppDataSettingsDir()},
      {old_common_dir / "Drivers", new_common_dir / "Drivers"},
  };
}

namespace {

// Whether the predecessor's settings file `file` may name a backup folder: only while it is the
// predecessor's. What another standard user could change (he may make it where the predecessor
// never ran) decides nothing, as the migration's copy leaves it out; unknown when it can't be read.
std::optional<bool> IsPredecessorsSetting(const fs::path& file) {
  fs::path link;
  const auto entry = OpenEntry::Open(file, &link);
  if (!entry) {
    const auto error = winhost::GetLastError();
    if (!link.empty()) {
      LOG_WARN("backup setting left out: a link on its way. path={}. link={}", file.string(), link.string());
      return false;
    }
    if (error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND) return true;
    LOG_ERROR("msi based gw backup setting can't be opened. path={}. error={}", file.string(), error);
    return std::nullopt;
  }
  switch (MsiBasedGwEntryOwner(*entry)) {
    case EntryOwner::kThePredecessor:
      return true;
    case EntryOwner::kAnotherUser:
      return false;
    case EntryOwner::kUnknown:
      break;
  }
  return std::nullopt;
}

}  // namespace

ChosenBackupDir ChosenBackupDirIn(const fs::path& folder, BackupSettings settings_read) {
  // The settings as this product carried them over and, for the predecessor's own folders, as the
  // predecessor keeps them now (it may have run since), only read: one that can't be read may name
  // any folder. The predecessor's never keep a folder of this product.
  const auto read_only = SettingsHelper::StorageOptions::ReadOnly();
  std::vector<fs::path> folders = {GetProgramDataDir() / "settings"};
  if (settings_read == BackupSettings::kWithThePredecessors) folders.push_back(GetMsiBasedGwProgramDataDir() / "settings");
  for (const fs::path& settings : folders) {
    for (const char* name : {"backup", "driver-manager"}) {
      if (settings != folders.front()) {
        const auto predecessors = IsPredecessorsSetting(settings / name);
        if (!predecessors) return ChosenBackupDir::kUnknown;
        if (!*predecessors) continue;
      }
      const SettingsHelper::Storage store(settings / name, read_only);
      if (store.IsUnreadable()) {
        LOG_WARN("folder not removed: a backup setting can't be read. path={}. settings={}", folder.string(),
                 (settings / name).string());
        return ChosenBackupDir::kUnknown;
      }
      const auto backup_dir = store.Value("drivers_backup_directory_path", fs::path());
      // The predecessor's default folder is carried over with its data, not kept in place.
      if (IsSameWindowsPath(backup_dir, GetMsiBasedGwProgramDataDir() / "Backup")) continue;
      if (!backup_dir.empty() && FilesystemHelper::IsSameOrInsideFolder(backup_dir, folder)) {
        LOG_WARN("folder not removed: it holds the backup directory. path={}. backup_dir={}", folder.string(),
                 backup_dir.string());
        return ChosenBackupDir::kHeld;
      }
    }
  }
  return ChosenBackupDir::kNone;
}

EntryOwner MsiBasedGwEntryOwner(const OpenEntry& entry) {
  const auto security = entry.Security();
  if (!security) {
    LOG_ERROR("msi based gw entry's rights can't be read. path={}. error={}", entry.path().string(),
              winhost::GetLastError());
    return EntryOwner::kUnknown;
  }
  if (security->changeable_by.empty() || security->changeable_by == winhost::GetThreadUserName()) {
    return EntryOwner::kThePredecessor;
  }
  LOG_WARN("left out of the migration: another user could change it. path={}. user={}", entry.path().string(),
           WStringToString(security->changeable_by));
  return EntryOwner::kAnotherUser;
}

bool IsMsiBasedGwLinkOfAnotherUser(const fs::path& link) {
  const auto folder = winhost::GetEntrySecurity(link.parent_path());
  const auto itself = winhost::GetEntrySecurity(link);
  if (!folder || !itself) return false;
  const bool his = folder->users_may_create ||
                   (!itself->changeable_by.empty() && itself->changeable_by != winhost::GetThreadUserName());
  if (his) LOG_WARN("left out of the migration: a link another user could have made. path={}", link.string());
  return his;
}

fs::path MsiBasedGwDatabasePath() { return GetMsiBasedGwProgramDataDir() / "settings" / "drivers-backup.sqlite"; }

bool IsMsiBasedGwDatabaseSideFile(const fs::path& file) {
  const std::string database = MsiBasedGwDatabasePath().string();
  return std::any_of(std::begin(kSideFiles), std::end(kSideFiles),
                     [&](const char* suffix) { return file.string() == database + suffix; });
}

FilesystemHelper::CopiedFile MsiBasedGwDatabaseFingerprint(const FilesystemHelper::CopiedFile& main,
                                                           const std::map<std::string, FilesystemHelper::CopiedFile>& logs) {
  if (logs.empty()) return main;
  Sha256 hash;
  FilesystemHelper::CopiedFile whole{main.size, ""};
  hash.Update(main.sha256);
  for (const auto& [suffix, log] : logs) {
    hash.Update("\n" + suffix + " " + log.sha256);
    whole.size += log.size;
  }
  whole.sha256 = hash.HexDigest();
  return whole;
}

bool RecordMsiBasedGwCopy(const fs::path& file, const FilesystemHelper::CopiedFile& copied,
                          const std::optional<FilesystemHelper::CopiedFile>& source) {
  return RecordCopy(file, copied, {{"path", file.generic_string()}}, source);
}

void RecordMsiBasedGwCopyNamed(const fs::path& file, const FilesystemHelper::CopiedFile& copied,
                               const std::optional<FilesystemHelper::CopiedFile>& source) {
  // Unrecorded, a copy still there counts as named all the same.
  RecordCopy(file, copied, {{"path", file.generic_string()}, {"named", true}}, source);
}

bool RecordMsiBasedGwMerge(const fs::path& file, const FilesystemHelper::CopiedFile& merged) {
  return RecordCopy(file, merged, {{"merged", file.generic_string()}});
}

std::optional<MsiBasedGwBackupsApart> MsiBasedGwBackupsCarriedApart() {
  try {
    return ReadRecord().backups_apart;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to read msi based gw data record. error={}", error.what());
    return std::nullopt;
  }
}

bool RecordMsiBasedGwDataOnce() {
  LOG_DEBUG("");
  try {
    ReadRecord();
    return true;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to read msi based gw data record. error={}", error.what());
    return false;
  }
}

void ClearMsiBasedGwDataRecord() {
  std::error_code error;
  fs::remove(RecordPath(), error);
  if (error) LOG_ERROR("failed to remove msi based gw data record. error={}", error.message());
}

bool IsMsiBasedGwDataChangedSinceCopy() {
  LOG_DEBUG("");
  try {
    return IsChangedSinceCopy();
  } catch (const std::exception& error) {
    // Whatever cannot be compared keeps the predecessor's data.
    LOG_ERROR("failed to compare msi based gw data. error={}", error.what());
    return true;
  }
}

std::optional<std::vector<MsiBasedGwCarryOver>> MsiBasedGwFilesToCarryOver(CarryOverScope scope) {
  LOG_DEBUG("");
  try {
    return FilesToCarryOver(scope);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to read msi based gw data record. error={}", error.what());
    return std::nullopt;
  }
}

bool RecordMsiBasedGwCopyBeside(const fs::path& file, const fs::path& beside, const FilesystemHelper::CopiedFile& copied) {
  return RecordCopy(file, copied, {{"beside_of", file.generic_string()}, {"beside", beside.generic_string()}});
}

fs::path MsiBasedGwNameBeside(const fs::path& file, const fs::path& copy) { return BesideName(file, copy); }

bool IsMsiBasedGwCopyAsMade(const fs::path& file, const fs::path& copy) {
  try {
    const auto recorded = ReadRecord().copies;
    const auto at = recorded.find(file.generic_string());
    return at != recorded.end() && OwnFileFingerprint(copy) == std::optional<nlohmann::json>(at->second.copy);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to compare msi based gw copy. path={}. error={}", copy.string(), error.what());
    return false;
  }
}

bool RecordMsiBasedGwCopyChanged(const fs::path& file, const fs::path& copy) {
  try {
    const auto recorded = ReadRecord().copies;
    const auto at = recorded.find(file.generic_string());
    if (at == recorded.end()) return true;  // not a copy of the predecessor's file
    const auto changed = OwnFileFingerprint(copy);
    if (!changed) throw std::runtime_error("copy can't be read");
    nlohmann::json line = at->second.source;
    line["path"] = file.generic_string();
    line["copy_size"] = (*changed)["size"];
    line["copy_sha256"] = (*changed)["sha256"];
    line["named"] = true;
    if (AppendToRecord(line.dump() + "\n")) return true;
    LOG_ERROR("failed to record changed msi based gw copy. path={}. error={}", copy.string(), winhost::GetLastError());
  } catch (const std::exception& error) {
    LOG_ERROR("failed to record changed msi based gw copy. path={}. error={}", copy.string(), error.what());
  }
  return false;
}

}  // namespace InstallerKernel
