#include "installer-kernel/actions/old-versions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "logging/logging.h"
#include "settings_helper/storage.h"
#include "winhost/errors.h"
#include "winhost/files.h"

namespace InstallerKernel {
namespace {

constexpr const char* kKey = "old-versions";

std::filesystem::path OldVersionsPath() { return GetProgramDataDir() / "settings" / "old-versions"; }

SettingsHelper::Storage OpenStore() {
  SettingsHelper::StorageOptions options;
  options.save_on_change = true;
  return SettingsHelper::Storage(OldVersionsPath(), options);
}

void AddUnique(std::vector<std::string>& list, const std::vector<std::string>& more) {
  for (const auto& item : more) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  }
}

}  // namespace

void to_json(nlohmann::json& json, const OldVersions& removal) {
  json = {{"folders", removal.folders},
          {"empty_folders", removal.empty_folders},
          {"keep_msi_based_data", removal.keep_msi_based_data}};
}

void from_json(const nlohmann::json& json, OldVersions& removal) {
  json.at("folders").get_to(removal.folders);
  json.at("empty_folders").get_to(removal.empty_folders);
  json.at("keep_msi_based_data").get_to(removal.keep_msi_based_data);
}

std::optional<OldVersions> ReadOldVersions() {
  std::error_code error;
  if (!std::filesystem::exists(OldVersionsPath(), error)) return std::nullopt;
  return OpenStore().Value<OldVersions>(kKey);
}

void AddOldVersions(const OldVersions& removal) {
  auto store = OpenStore();
  OldVersions pending = store.Value<OldVersions>(kKey).value_or(OldVersions{});
  AddUnique(pending.folders, removal.folders);
  AddUnique(pending.empty_folders, removal.empty_folders);
  pending.keep_msi_based_data = pending.keep_msi_based_data || removal.keep_msi_based_data;
  LOG_DEBUG("old_versions={}", nlohmann::json(pending).dump());
  if (!store.Set(kKey, pending)) {
    LOG_ERROR("failed to save old versions");
    throw std::runtime_error("failed to save old versions");
  }
}

void ClearOldVersions() {
  LOG_DEBUG("");
  std::error_code error;
  if (!std::filesystem::exists(OldVersionsPath(), error)) return;
  if (!winhost::DeleteFileW(PathToWString(OldVersionsPath()))) {
    LOG_ERROR("failed to remove old versions. error={}", winhost::GetLastError());
  }
}

}  // namespace InstallerKernel
