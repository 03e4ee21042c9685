#include "installer-kernel/migration-helper.h"

#include <fmt/xchar.h>

#include "logging/logging.h"
#include "impersonation_helper/registry-key-location.h"

namespace InstallerKernel {

std::wstring GetVarnGwRegistryKeyPath() { return fmt::format(L"Software\\{}", kVarnGwFullName); }

std::wstring GetVarnGwUninstallKeyPath() {
  return fmt::format(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{}_is1", kVarnGwFullName);
}

bool IsMigrationNeeded(const std::shared_ptr<ICmd>& cmd) {
  LOG_DEBUG("");
  // The older setup program was a 32-bit one: only its own view counts. A key that cannot be
  // opened for another reason than its absence throws: it may be there.
  const auto uninstall_key = RegistryKeyLocation{winhost::HKEY_LOCAL_MACHINE, GetVarnGwUninstallKeyPath(),
                                                 winhost::KEY_READ | winhost::KEY_WOW64_32KEY}
                                 .Read();
  if (!uninstall_key.Decided()) return false;
  return !cmd->IsSilentMode() || cmd->IsMigrate();
}

}  // namespace InstallerKernel
