#pragma once
// Marker files that tell the desktop application this installation replaced an older product.
// Their presence is the whole message: they are written empty in the product's common settings
// folder. Neither writer throws.

namespace InstallerKernel {

// "migrated-user": an installation that took over the older Varn edition.
void SaveMigratedUser();
// "migrated-user-by-version": an update that replaced version 10 of the MSI-based predecessor.
void SaveMigratedUserByVersion();

}  // namespace InstallerKernel
