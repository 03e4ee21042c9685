#pragma once
// The older, Windows-Installer-based edition of the product: it kept its data under the name of
// the maker's parent company. Neither folder is created here; both throw when the shell has none.
#include <filesystem>
#include <string>

#include "brand/names.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"

inline constexpr const char* kMsiBasedGwCompanyName = "Telmoor";

// Common application data \ Telmoor \ product: settings, drivers and driver backups.
inline std::filesystem::path GetMsiBasedGwProgramDataDir() {
  constexpr int kCommonAppData = 35;
  return WStringToPath(GetSpecialFolderPath(kCommonAppData)) / kMsiBasedGwCompanyName /
         WStringToPath(GetProductName());
}

// The user's roaming application data \ Telmoor \ product.
inline std::filesystem::path GetMsiBasedGwUserDataDir() {
  constexpr int kAppData = 26;
  return WStringToPath(GetSpecialFolderPath(kAppData)) / kMsiBasedGwCompanyName / WStringToPath(GetProductName());
}
