/*
 * Keeps the note of old versions still to be removed, as one key in a settings store file under
 * the program data settings folder. to_json and from_json map the OldVersions fields.
 * AddOldVersions merges into the stored note, SaveOldVersions overwrites it, ClearOldVersions
 * deletes the file, and ReadOldVersions reads it, falling back to a keeping form. HasOldVersions
 * and IsUpdateUnfinished only check whether the file exists.
 */
#include "installer-kernel/actions/old-versions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "brand/folders.h"
#include "common_helpers/machine-read.h"
#include "common_helpers/text.h"
#include "common_helpers/version.h"
#include "installer-kernel/actions/unfinished-migration.h"
#include "logging/logging.h"
#include "settings_helper/storage.h"
#include "winhost/errors.h"
#include "winhost/files.h"

namespace InstallerKernel {
namespace {

constexpr const char* kOldVersionsKey = "old-versions";

std::filesystem::path OldVersionsPath() { return GetProgramDataDir() / "settings" / "old-versions"; }

SettingsHelper::Storage OpenStore() {
  SettingsHelper::StorageOptions options;
  options.save_on_change = true;
  return SettingsHelper::Storage(OldVersionsPath(), options);
}

// Keeps the existing order and appends only items not already present; for example, list {a} with
// more {a, b, b} becomes {a, b}.
void AddUnique(std::vector<std::string>& list, const std::vector<std::string>& more) {
  for (const auto& item : more) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  }
}

}  // namespace

void to_json(nlohmann::json& json, const OldVersions& removal) {
  json = {{"folders", removal.folders},
          {"empty_folders", removal.empty_folders},
          {"remove_msi_based_gw", removal.remove_msi_based_gw},
          {"keep_msi_based_data", removal.keep_msi_based_data},
          {"remove_varn_gw", removal.remove_varn_gw}};
}

void from_json(const nlohmann::json& json, OldVersions& removal) {
  // at throws when a key is missing, so a note without any of these four keys fails to parse.
  json.at("folders").get_to(removal.folders);
  json.at("empty_folders").get_to(removal.empty_folders);
  json.at("remove_msi_based_gw").get_to(removal.remove_msi_based_gw);
  json.at("keep_msi_based_data").get_to(removal.keep_msi_based_data);
  removal.remove_varn_gw = json.value("remove_varn_gw", false);  // absent from an earlier build's note
}

bool HasOldVersions() {
  std::error_code error;
  return std::filesystem::exists(OldVersionsPath(), error);
}

// There are three outcomes: the parsed note; nullopt when there is no file or it vanished since it
// was seen; otherwise a keeping form, which is also saved.
std::optional<OldVersions> ReadOldVersions() {
  if (!HasOldVersions()) return std::nullopt;
  {
    const auto store = OpenStore();
    if (auto pending = store.Value<OldVersions>(kOldVersionsKey)) return pending;
    // Held or denied, the note still says what it leaves: nothing is removed on a guess of it.
    if (store.IsUnreadable()) {
      const auto read = MachineRead<OldVersions>::Failed(store.ReadError(), kOldVersionsKey);
      if (read.IsUnreadable()) LOG_ERROR("old versions unknown. {}", read.Failure().Describe());
      if (!read.Decided()) return std::nullopt;  // gone since it was seen
    }
  }
  // An update is unfinished, but not what is left of it: keep rather than delete.
  LOG_ERROR("failed to read old versions");
  // This form has no folders, but it keeps the predecessor's removal pending with its data kept,
  // so a later run removes nothing of the person's data on a guess.
  const OldVersions keeping{.remove_msi_based_gw = true, .keep_msi_based_data = true};
  SaveOldVersions(keeping);
  return keeping;
}

void AddOldVersions(const OldVersions& removal) {
  auto store = OpenStore();
  // A missing or unparsed note starts from an empty one. Flags are ORed, so once set they stay
  // set; folders {"1.0"} plus {"1.0", "1.1"} give {"1.0", "1.1"}.
  OldVersions pending = store.Value<OldVersions>(kOldVersionsKey).value_or(OldVersions{});
  AddUnique(pending.folders, removal.folders);
  AddUnique(pending.empty_folders, removal.empty_folders);
  pending.remove_msi_based_gw = pending.remove_msi_based_gw || removal.remove_msi_based_gw;
  pending.keep_msi_based_data = pending.keep_msi_based_data || removal.keep_msi_based_data;
  pending.remove_varn_gw = pending.remove_varn_gw || removal.remove_varn_gw;
  LOG_DEBUG("old_versions={}", nlohmann::json(pending).dump());
  // Unlike SaveOldVersions, a failed save here throws, which fails the step that called it.
  if (!store.Set(kOldVersionsKey, pending)) {
    LOG_ERROR("failed to save old versions");
    throw std::runtime_error("failed to save old versions");
  }
}

void SaveOldVersions(const OldVersions& removal) {
  LOG_DEBUG("old_versions={}", nlohmann::json(removal).dump());
  // Overwrites the note without merging, and a failure is only logged.
  if (!OpenStore().Set(kOldVersionsKey, removal)) LOG_ERROR("failed to save old versions");
}

void ClearOldVersions() {
  LOG_DEBUG("");
  std::error_code error;
  if (!std::filesystem::exists(OldVersionsPath(), error)) return;
  // A failed delete is only logged; the file stays, so HasOldVersions keeps reporting a note.
  if (!winhost::DeleteFileW(PathToWString(OldVersionsPath()))) {
    LOG_ERROR("failed to remove old versions. error={}", winhost::GetLastError());
  }
}

// True only when the recorded version is not below the candidate and a note or an unfinished
// migration exists; for example, recorded 2.0 with candidate 2.0 and a note present gives true.
bool IsUpdateUnfinished(const std::string& recorded_version, const std::string& candidate_version) {
  return ParseVersionParts(recorded_version).ToNumber() >= ParseVersionParts(candidate_version).ToNumber() &&
         (HasOldVersions() || IsMsiBasedGwMigrationUnfinished());
}

}  // namespace InstallerKernel
