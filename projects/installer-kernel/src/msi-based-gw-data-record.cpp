#include "installer-kernel/msi-based-gw-data-record.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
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
#include "logging/logging.h"
#include "settings_helper/storage.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using FilesystemHelper::OpenEntry;

constexpr const char* kFilesKey = "files";

fs::path RecordPath() { return GetProgramDataDir() / "settings" / "msi-based-gw-copied"; }

SettingsHelper::Storage OpenRecord() {
  SettingsHelper::StorageOptions options;
  options.save_on_change = true;
  return SettingsHelper::Storage(RecordPath(), options);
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
std::optional<nlohmann::json> Fingerprint(const OpenEntry& file) {
  Sha256 hash;
  std::uint64_t size = 0;
  const bool read = file.ReadBlocks([&](std::string_view block) {
    hash.Update(block);
    size += block.size();
    return true;
  });
  if (!read) return std::nullopt;
  return nlohmann::json{{"size", size}, {"sha256", hash.HexDigest()}};
}

// Calls `visit` with each file below `folder` and its fingerprint, through handles (the folder
// lies where a standard user may write). False when a link was met or an entry could not be
// read; a missing folder holds nothing.
bool VisitFiles(const fs::path& folder,
                const std::function<void(const fs::path&, const std::optional<nlohmann::json>&)>& visit) {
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
        visit(entry->path(), Fingerprint(*entry));
      }
    }
  };
  walk(*top);
  return whole;
}

std::optional<nlohmann::json> OwnFileFingerprint(const fs::path& path) {
  const auto file = OpenEntry::Open(path);
  if (!file || file->IsRealFolder() || file->IsLink()) return std::nullopt;
  return Fingerprint(*file);
}

// Whether any of the predecessor's files differs both from the record and from this product's file.
bool IsChangedSinceCopy() {
  const nlohmann::json recorded = OpenRecord().Value(kFilesKey, nlohmann::json::object());
  bool changed = false;
  for (const auto& [folder, target] : RecordedFolders()) {
    const bool whole = VisitFiles(folder, [&](const fs::path& file, const std::optional<nlohmann::json>& fingerprint) {
      if (IsDroppedByTheMigration(file)) return;
      if (fingerprint) {
        const auto at = recorded.find(file.generic_string());
        if (at != recorded.end() && *at == *fingerprint) return;  // untouched since the copy
        if (OwnFileFingerprint(target / file.lexically_relative(folder)) == fingerprint) return;  // this product has it
      }
      LOG_WARN("msi based gw file changed after migration. path={}. new_path={}", file.string(),
               (target / file.lexically_relative(folder)).string());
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

bool HoldsChosenBackupDir(const fs::path& folder) {
  // The settings as this product carried them over and as the predecessor keeps them now (it may
  // have run since), only read: one that can't be read may name any folder.
  const auto read_only = SettingsHelper::StorageOptions::ReadOnly();
  for (const fs::path& settings : {GetProgramDataDir() / "settings", GetMsiBasedGwProgramDataDir() / "settings"}) {
    for (const char* name : {"backup", "driver-manager"}) {
      const SettingsHelper::Storage store(settings / name, read_only);
      if (store.IsUnreadable()) {
        LOG_WARN("folder not removed: a backup setting can't be read. path={}. settings={}", folder.string(),
                 (settings / name).string());
        return true;
      }
      const auto backup_dir = store.Value("drivers_backup_directory_path", fs::path());
      if (!backup_dir.empty() && FilesystemHelper::IsSameOrInsideFolder(backup_dir, folder)) {
        LOG_WARN("folder not removed: it holds the backup directory. path={}. backup_dir={}", folder.string(),
                 backup_dir.string());
        return true;
      }
    }
  }
  return false;
}

bool RecordMsiBasedGwDataOnce() {
  LOG_DEBUG("");
  try {
    std::error_code error;
    if (fs::exists(RecordPath(), error) || error) return !error;
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [folder, target] : RecordedFolders()) {
      // What cannot be read is left out: it counts as changed when the predecessor's data would go.
      VisitFiles(folder, [&files](const fs::path& file, const std::optional<nlohmann::json>& fingerprint) {
        if (fingerprint) files[file.generic_string()] = *fingerprint;
      });
    }
    if (OpenRecord().Set(kFilesKey, files)) return true;
    LOG_ERROR("failed to save msi based gw data record");
  } catch (const std::exception& error) {
    LOG_ERROR("failed to save msi based gw data record. error={}", error.what());
  }
  return false;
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

std::optional<std::vector<std::pair<fs::path, fs::path>>> MsiBasedGwFilesToCarryOver() {
  LOG_DEBUG("");
  const nlohmann::json recorded = OpenRecord().Value(kFilesKey, nlohmann::json::object());
  std::vector<std::pair<fs::path, fs::path>> files;
  for (const auto& [folder, target] : RecordedFolders()) {
    const bool whole = VisitFiles(folder, [&](const fs::path& file, const std::optional<std::string>& content) {
      if (IsDroppedByTheMigration(file)) return;
      const auto at = recorded.find(file.generic_string());
      if (content && at != recorded.end() && *at == Fingerprint(*content)) return;  // copied, untouched since
      files.emplace_back(file, target / file.lexically_relative(folder));
    });
    if (!whole) {
      LOG_WARN("msi based gw data can't be carried over. path={}", folder.string());
      return std::nullopt;
    }
  }
  return files;
}

}  // namespace InstallerKernel
