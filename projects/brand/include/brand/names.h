#pragma once
// The product's names, its build version and the User-Agent of its web requests.
#include <fmt/xchar.h>

#include <filesystem>
#include <string>

#include "common_helpers/text.h"
#include "common_helpers/version.h"

// The build's own version text: four decimal parts separated by commas.
inline constexpr const char* kBuildVersionText = "11,0,20575,1481";

inline std::wstring GetCompanyName() { return L"Quenmark"; }
inline std::wstring GetProductName() { return L"Gearwise"; }

// Window title, uninstall entry display name, scheduled task name.
inline std::wstring GetFullProductName() { return fmt::format(L"{} {}", GetCompanyName(), GetProductName()); }

// File name of the installed desktop application inside its version folder.
inline std::wstring GetDesktopAppExeName() { return GetProductName() + L".exe"; }
inline std::filesystem::path GetDesktopAppPath(const std::filesystem::path& version_dir) {
  return version_dir / WStringToPath(GetDesktopAppExeName());
}

// File name of the setup program inside the version folder, which uninstalls the product.
inline constexpr const char* kUninstallerName = "installer.exe";

// "Quenmark-Gearwise-11.0.20575.1481"; built on every call.
inline std::string GetUserAgent() {
  return Utf16ToUtf8(GetCompanyName()) + "-" + Utf16ToUtf8(GetProductName()) + "-" +
         ParseVersionParts(kBuildVersionText).ToString();
}
