#include "installer-kernel/msi-based-gw-data-record.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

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
#include "winhost/handles.h"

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
};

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
      continue;
    }
    if (text_of("path").empty()) continue;
    const auto copy = line.contains("copy_sha256")
                          ? Fingerprint(line.value("copy_size", std::uint64_t{0}), line.value("copy_sha256", ""))
                          : source;
    record.copies[text_of("path")] = {source, copy};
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

// Appends the line of one copy of `file`: the fingerprint of what it was given, with `names`.
bool RecordCopy(const fs::path& file, const FilesystemHelper::CopiedFile& copied, const nlohmann::json& names) {
  try {
    nlohmann::json line = Fingerprint(copied.size, copied.sha256);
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
    if (!link.empty()) LOG_ERROR("refused to read through a link. path={}. link={}", folder.string(), link.string());
    std::error_code error;
    return link.empty() && !fs::exists(folder, error) && !error;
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
      if (!entry || entry->IsLink()) {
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
// its name: one still under its passing name was recorded but cut short before it took it.
bool IsRecordedCopy(const Record& record, const fs::path& file, const fs::path& copy,
                    const nlohmann::json& fingerprint) {
  const auto at = record.copies.find(file.generic_string());
  if (at == record.copies.end() || at->second.source != fingerprint) return false;
  std::error_code error;
  return !fs::exists(FilesystemHelper::PassingName(copy), error) && !error;
}

// Whether `file`, as `fingerprint` says it is now, was carried beside this product's own copy:
// the record holds such a copy of it that took its name. One the predecessor wrote again since
// is carried again.
bool IsCarriedBeside(const Record& record, const fs::path& file, const nlohmann::json& fingerprint) {
  const auto [first, last] = record.besides.equal_range(file.generic_string());
  return std::any_of(first, last, [&fingerprint](const auto& entry) {
    std::error_code error;
    return entry.second.source == fingerprint &&
           !fs::exists(FilesystemHelper::PassingName(entry.second.path), error) && !error;
  });
}

// A free name beside this product's `copy` for the predecessor's version of it, saying where it
// comes from ("drivers-backup.msi-based-gw.sqlite"), numbered when taken here or by one of the
// predecessor's own files beside `file` (whose copy goes there).
fs::path BesideName(const fs::path& file, const fs::path& copy) {
  constexpr int kMostTaken = 1000;
  for (int number = 1; number <= kMostTaken; ++number) {
    const std::string mark = number == 1 ? ".msi-based-gw" : ".msi-based-gw-" + std::to_string(number);
    const fs::path name = copy.stem().string() + mark + copy.extension().string();
    std::error_code here;
    std::error_code there;
    if (!fs::exists(copy.parent_path() / name, here) && !here && !fs::exists(file.parent_path() / name, there) &&
        !there) {
      return copy.parent_path() / name;
    }
  }
  throw std::runtime_error("no free name beside " + copy.string());
}

// Whether any of the predecessor's files differs both from the record and from this product's file.
bool IsChangedSinceCopy() {
  const auto record = ReadRecord();
  bool changed = false;
  for (const auto& [folder, target] : RecordedFolders()) {
    const bool whole = VisitFiles(folder, [&](const fs::path& file, const OpenEntry& entry) {
      if (IsDroppedByTheMigration(file)) return;
      const fs::path copy = target / file.lexically_relative(folder);
      if (const auto fingerprint = FingerprintOf(entry)) {
        if (IsRecordedCopy(record, file, copy, *fingerprint)) return;   // untouched since the copy
        if (OwnFileFingerprint(copy) == fingerprint) return;            // this product has it
        if (IsCarriedBeside(record, file, *fingerprint)) return;        // beside this product's
      }
      LOG_WARN("msi based gw file changed after migration. path={}. new_path={}", file.string(), copy.string());
      changed = true;
    });
    if (!whole) {
      LOG_WARN("msi based gw data can't be compared. path={}", folder.string());
      changed = true;
    }
  }
  return changed;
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

ChosenBackupDir ChosenBackupDirIn(const fs::path& folder) {
  // The settings as this product carried them over and as the predecessor keeps them now (it may
  // have run since), only read: one that can't be read may name any folder.
  const auto read_only = SettingsHelper::StorageOptions::ReadOnly();
  for (const fs::path& settings : {GetProgramDataDir() / "settings", GetMsiBasedGwProgramDataDir() / "settings"}) {
    for (const char* name : {"backup", "driver-manager"}) {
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

bool RecordMsiBasedGwCopy(const fs::path& file, const FilesystemHelper::CopiedFile& copied) {
  return RecordCopy(file, copied, {{"path", file.generic_string()}});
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
  Record record;
  try {
    record = ReadRecord();
  } catch (const std::exception& error) {
    LOG_ERROR("failed to read msi based gw data record. error={}", error.what());
    return std::nullopt;
  }
  std::vector<MsiBasedGwCarryOver> files;
  for (const auto& [folder, target] : RecordedFolders()) {
    const bool whole = VisitFiles(folder, [&](const fs::path& file, const OpenEntry& entry) {
      if (IsDroppedByTheMigration(file)) return;
      const fs::path copy = target / file.lexically_relative(folder);
      const auto own = OwnFileFingerprint(copy);
      const auto at = record.copies.find(file.generic_string());
      const bool recorded = at != record.copies.end();
      // A file never copied is read only where this product holds one in its place: the rest is
      // simply copied.
      const auto fingerprint = recorded || own ? FingerprintOf(entry) : std::nullopt;
      if (fingerprint && IsRecordedCopy(record, file, copy, *fingerprint)) return;  // copied, untouched since
      // Changed since its copy while this product's copy is still as copied: the newer one goes in
      // its place.
      if (recorded && fingerprint && own == std::optional<nlohmann::json>(at->second.copy)) {
        files.push_back({file, copy, CarryOverWay::kReplace});
        return;
      }
      if (fingerprint && own == fingerprint) return;  // this product has it
      // This product's file differs, changed since the copy or never one (the older edition
      // installed again): it stays as it is, and the predecessor's goes beside it.
      if (fingerprint && own && !IsCarriedBeside(record, file, *fingerprint)) {
        files.push_back({file, BesideName(file, copy), CarryOverWay::kBeside, copy});
      } else if (scope == CarryOverScope::kAll) {
        files.push_back({file, copy});
      }
    });
    if (!whole) {
      LOG_WARN("msi based gw data can't be carried over. path={}", folder.string());
      return std::nullopt;
    }
  }
  return files;
}

bool RecordMsiBasedGwCopyBeside(const fs::path& file, const fs::path& beside, const FilesystemHelper::CopiedFile& copied) {
  return RecordCopy(file, copied, {{"beside_of", file.generic_string()}, {"beside", beside.generic_string()}});
}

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
    if (AppendToRecord(line.dump() + "\n")) return true;
    LOG_ERROR("failed to record changed msi based gw copy. path={}. error={}", copy.string(), winhost::GetLastError());
  } catch (const std::exception& error) {
    LOG_ERROR("failed to record changed msi based gw copy. path={}. error={}", copy.string(), error.what());
  }
  return false;
}

}  // namespace InstallerKernel
