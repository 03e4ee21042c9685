#pragma once
// Marker files that tell the desktop application this installation replaced an older product.
// Their presence is the whole message: they are written empty in the product's common settings
// folder. Neither writer throws.
#include <string>

namespace InstallerKernel {

// Writes the marker `name` in the common settings folder with `content`, whole or not at all.
// Throws when it cannot.
void WriteMarkerFile(const char* name, const std::string& content);

// "migrated-user": an installation that took over the older Varn edition.
void SaveMigratedUser();
// "migrated-user-by-version": an update that replaced version 10 of the MSI-based predecessor.
void SaveMigratedUserByVersion();

}  // namespace InstallerKernel
