/*
 * Turns the two scan settings to and from JSON, and gives the settings file's place under the
 * program data folder.
 */
#include "installer-kernel/app-config.h"

#include "brand/folders.h"

namespace InstallerKernel {

void to_json(nlohmann::json& json, const AppConfig& config) {
  json = {{"start_scan", config.start_scan}, {"scheduled_scan_enabled", config.scheduled_scan_enabled}};
}

void from_json(const nlohmann::json& json, AppConfig& config) {
  // A missing key reads as false, while a present non-boolean value makes get<bool> throw.
  config.start_scan = json.contains("start_scan") && json.at("start_scan").get<bool>();
  config.scheduled_scan_enabled = json.contains("scheduled_scan_enabled") && json.at("scheduled_scan_enabled").get<bool>();
}

std::filesystem::path GetAppConfigPath() { return GetProgramDataDir() / "settings" / "app-config.json"; }

}  // namespace InstallerKernel
