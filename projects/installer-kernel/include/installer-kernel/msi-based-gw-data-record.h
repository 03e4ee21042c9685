#pragma once
// What the MSI-based predecessor's data folders held when its data was first copied into this
// product (the settings file "msi-based-gw-copied": each file's size and SHA-256). The predecessor
// may run between that copy and its removal (a kill after the record leaves it installed); its
// data folders may then go only where nothing it wrote since would be lost.
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace InstallerKernel {

// The predecessor's folders the migration copies whole, each with its place in this product.
std::map<std::filesystem::path, std::filesystem::path> MsiBasedGwCopiedFolders();

// Whether `folder` is or holds a backup folder this product's settings name (the user's choice,
// and the predecessor's one carried over): backups never go with a predecessor's folder. Logs
// the folder it keeps.
bool HoldsChosenBackupDir(const std::filesystem::path& folder);

// Records what the predecessor's data folders (the copied ones and its default backup folder)
// hold right after the first copy, unless a record exists: the first copy's record stays. False
// when it cannot be saved.
bool RecordMsiBasedGwDataOnce();

// Forgets the record (once the predecessor's removal is done).
void ClearMsiBasedGwDataRecord();

// Whether any file of the predecessor's data folders was written or changed since the record
// (any file, when there is none) while this product holds no identical file in its place: its
// data folders must then be kept. Logs each such file; a file that cannot be read counts.
bool IsMsiBasedGwDataChangedSinceCopy();

// The predecessor's files a later run carries over, each with its place in this product: those the
// record does not hold or that changed since it was taken, never what the person deleted in this
// product since (a reset setting, a backup with its row). Nothing when a folder can't be read whole.
std::optional<std::vector<std::pair<std::filesystem::path, std::filesystem::path>>> MsiBasedGwFilesToCarryOver();

}  // namespace InstallerKernel
