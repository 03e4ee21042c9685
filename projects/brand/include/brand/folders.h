#pragma once
// The product's data folders. Neither is created here; both throw when the shell has no folder.
#include <filesystem>

#include "brand/names.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"

// Common application data \ company \ product: logs, settings, statistics, "dev-mode", "app-info".
inline std::filesystem::path GetProgramDataDir() {
  constexpr int kCommonAppData = 35;
  return WStringToPath(GetSpecialFolderPath(kCommonAppData)) / WStringToPath(GetCompanyName()) /
         WStringToPath(GetProductName());
}

// The user's roaming application data \ company \ product \ settings (the language file).
inline std::filesystem::path GetAppDataSettingsDir() {
  constexpr int kAppData = 26;
  return WStringToPath(GetSpecialFolderPath(kAppData)) / WStringToPath(GetCompanyName()) /
         WStringToPath(GetProductName()) / "settings";
}
