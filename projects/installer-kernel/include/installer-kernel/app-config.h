#pragma once
// The desktop application's configuration as the feature-flags service gave it in a silent run:
// kept under "app-config" in the plain settings file "settings\app-config.json" of the product's
// common folder, and read by the launch of the installed application.
#include <nlohmann/json.hpp>

#include <filesystem>

namespace InstallerKernel {

struct AppConfig {
  bool start_scan = false;
  bool scheduled_scan_enabled = false;
};
void to_json(nlohmann::json& json, const AppConfig& config);
// A missing member reads as false; one of another kind is the JSON library's exception.
void from_json(const nlohmann::json& json, AppConfig& config);

inline constexpr const char* kAppConfigKey = "app-config";

std::filesystem::path GetAppConfigPath();

}  // namespace InstallerKernel
