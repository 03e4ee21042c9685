#pragma once
// Names of the product's own registry records.
#include <string>

namespace InstallerKernel {

// "Software\Quenmark\Gearwise" below the user's hive: holds "installed".
std::wstring GetProductRegistryKeyPath();

// "quenmark-gearwise": the URI scheme through which notifications open the application.
std::string GetNotificationsUriSchemeName();

}  // namespace InstallerKernel
