#pragma once
// The older, Windows-Installer-based edition of the product: whether and where it is installed.
#include <filesystem>
#include <optional>
#include <string>

#include "common_helpers/machine-read.h"
#include "filesystem_helper/open-entry.h"
#include "modules_common/filesystem-partner-params-provider.h"

namespace InstallerKernel {

struct MsiBasedGWInfo {
  std::filesystem::path install_location;  // its "InstallLocation" as it is, not checked
  std::string version;                     // major.minor.build.revision
};

// Whether the older edition is installed, and where: unreadable when the installer's look-up or a
// property of the record fails otherwise than with "not there" (logged).
MachineRead<MsiBasedGWInfo> ReadMsiBasedGWInfo();
// Empty when the older edition is not installed; throws UnreadableMachineState when that cannot
// be told, so that no install, update or removal rests on it.
std::optional<MsiBasedGWInfo> GetMsiBasedGWInfo();

// The predecessor's install folder when it can be used to start or delete anything: an absolute
// path. Empty, with the warning "install location unusable. install_location={}", otherwise: an
// empty or relative location would make a program be searched for, or a deletion hit the
// current folder.
std::optional<std::filesystem::path> UsableInstallLocation(const std::wstring& install_location);

// The older edition's partner parameters file, opened itself from the volume root without links,
// checked on that handle (another user may not change it) and read through it: its text, or
// nothing in the text when it was missing there. Not there when it is refused (logged: a link on
// the way, or "refused to read what another user could change"): the product's own store counts.
// Unreadable when the file or its rights (or those of a folder on its way) cannot be read.
MachineRead<ModulesCommon::ParamsFileText> ReadMsiBasedGwPartnerParams();

// The installation id the older edition kept, so that a new installation keeps it: not there when
// there is none, it does not parse or another user could have written it; unreadable as above.
MachineRead<std::string> ReadMsiBasedGwInstallationId();

}  // namespace InstallerKernel
