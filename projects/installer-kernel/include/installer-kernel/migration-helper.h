#pragma once
// The older Varn edition of Gearwise: where its setup program left its keys, and whether this run
// replaces it.
#include <memory>
#include <string>

#include "installer-kernel/cmd.h"

namespace InstallerKernel {

// The older edition's full name as its own setup program wrote it (not our company and product).
inline constexpr const wchar_t* kVarnGwFullName = L"Quen Mark Gearwise";

// "Software\Quen Mark Gearwise", below the user's hive.
std::wstring GetVarnGwRegistryKeyPath();
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quen Mark Gearwise_is1", below HKLM.
std::wstring GetVarnGwUninstallKeyPath();

// True when the older edition's Uninstall key exists in the 32-bit view and the run is
// interactive, or silent with "migrate". Throws UnreadableMachineState when the key cannot be
// opened for another reason than its absence.
bool IsMigrationNeeded(const std::shared_ptr<ICmd>& cmd);

}  // namespace InstallerKernel
