#pragma once
// Marker files that tell the desktop application this installation replaced an older product.
// Their presence is the whole message: they are written empty.

// Writes "migrated-user" in the product's common settings folder; never throws.
void SaveMigratedUser();
