#pragma once
// The note "msi-based-gw-unfinished" in the product's common settings folder: the MSI-based
// predecessor's data is not all in this product yet and stays where it is. Every later run reads
// it before it finds the product up to date, and finishes the migration (a run that finds its
// record and the offer the same finishes it as a killed update is finished); it goes once all of
// the data is carried over.
#include <filesystem>
#include <vector>

namespace InstallerKernel {

// True when the note is there, or when whether it is cannot be told.
bool IsMsiBasedGwMigrationUnfinished();

// Notes the migration unfinished, naming where the predecessor's data is kept. A note that cannot
// be written is logged and throws: the run fails before anything of the predecessor goes.
void NoteMsiBasedGwMigrationUnfinished();

// Forgets the note (the migration is done).
void ClearMsiBasedGwMigrationUnfinished();

// Where the predecessor's data stays while it is not carried over.
std::vector<std::filesystem::path> MsiBasedGwDataFolders();

// Ends a run that leaves the predecessor's data uncarried as failed: logs the reason with where
// the data is and throws std::runtime_error. Returns when the migration is not unfinished.
void FailIfMsiBasedGwMigrationUnfinished();

}  // namespace InstallerKernel
