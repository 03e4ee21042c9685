#pragma once
// What an update still has to remove of the version it replaced, kept in the settings file
// "old-versions" from just before the new record is stored until the removal is done. The record
// is the commit point: a run killed after it finds the new version installed, and this file tells
// the next run that the update is not finished.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace InstallerKernel {

struct OldVersions {
  std::vector<std::string> folders;        // UTF-8 paths, removed with everything in them
  std::vector<std::string> empty_folders;  // UTF-8 paths, removed afterwards when nothing is left in them
  bool keep_msi_based_data = false;        // the predecessor's data could not all be carried over
  friend bool operator==(const OldVersions&, const OldVersions&) = default;
};

// The pending removal; empty when there is none (or the file cannot be read).
std::optional<OldVersions> ReadOldVersions();

// Adds to what is pending (a folder already listed is not listed twice) and saves at once.
// Throws std::runtime_error when the file cannot be written: the record must not be stored then.
void AddOldVersions(const OldVersions& removal);

// Forgets the pending removal (deletes the file).
void ClearOldVersions();

}  // namespace InstallerKernel
