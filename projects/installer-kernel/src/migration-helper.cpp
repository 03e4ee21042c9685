#include "installer-kernel/migration-helper.h"

#include <fmt/xchar.h>

#include "logging/logging.h"
#include "winreg/reg-key.h"

namespace InstallerKernel {

std::wstring GetVarnGwRegistryKeyPath() { return fmt::format(L"Software\\{}", kVarnGwFullName); }

std::wstring GetVarnGwUninstallKeyPath() {
  return fmt::format(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{}_is1", kVarnGwFullName);
}

bool IsMigrationNeeded(const std::shared_ptr<ICmd>& cmd) {
  LOG_DEBUG("");
  winreg::RegKey uninstall_key;
  // The older setup program was a 32-bit one: only its own view counts.
  if (uninstall_key.TryOpen(winhost::HKEY_LOCAL_MACHINE, GetVarnGwUninstallKeyPath(),
                            winhost::KEY_READ | winhost::KEY_WOW64_32KEY) != 0) {
    return false;
  }
  return !cmd->IsSilentMode() || cmd->IsMigrate();
}

}  // namespace InstallerKernel
