#pragma once
// The older, Windows-Installer-based edition of the product: whether and where it is installed.
#include <filesystem>
#include <optional>
#include <string>

namespace InstallerKernel {

struct MsiBasedGWInfo {
  std::filesystem::path install_location;  // its "InstallLocation" as it is, not checked
  std::string version;                     // major.minor.build.revision
};

// Empty when the older edition is not installed. Errors of the installer queries pass through.
std::optional<MsiBasedGWInfo> GetMsiBasedGWInfo();

// The predecessor's install folder when it can be used to start or delete anything: an absolute
// path. Empty, with the warning "install location unusable. install_location={}", otherwise: an
// empty or relative location would make a program be searched for, or a deletion hit the
// current folder.
std::optional<std::filesystem::path> UsableInstallLocation(const std::wstring& install_location);

// True when only administrators (and this account) may change the older edition's file at `path`
// and every folder on its way: its data folder lies below ProgramData, where any user may write,
// and a value he planted there must not pass for the older edition's. Otherwise logs "refused to
// read what another user could change. path={}. user={}" and returns false.
bool OnlyAdministratorsMayChange(const std::filesystem::path& path);

// The installation id the older edition kept, so that a new installation keeps it; empty when
// there is none, it cannot be read or another user could have written it.
std::string ReadMsiBasedGwInstallationId();

}  // namespace InstallerKernel
