#pragma once
// What an update still has to do after its commit point, kept in the settings file
// "old-versions" from just before the new record is stored until it is done: the predecessor's
// removal and the old folders (and what an install left of the older Varn edition). The record is the commit point: a run killed after it finds the
// new version installed, and this file is the short plan that a later run or the uninstall
// carries out as it stands.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace InstallerKernel {

struct OldVersions {
  std::vector<std::string> folders;        // UTF-8 paths, removed with everything in them
  std::vector<std::string> empty_folders;  // UTF-8 paths, removed afterwards when nothing is left in them
  bool remove_msi_based_gw = false;        // the MSI-based predecessor is still to be removed
  bool keep_msi_based_data = false;        // the predecessor's data could not all be carried over
  bool remove_varn_gw = false;             // the older Varn edition's removal left a folder
  friend bool operator==(const OldVersions&, const OldVersions&) = default;
};

// True when a note exists, readable or not.
bool HasOldVersions();

// The pending plan; empty when there is none. A note that does not parse is logged and read as
// the plan that keeps the most: the predecessor removed (if still there) with its data kept, no
// folder removed; it is saved in that form at once. One that cannot be opened or read (held,
// denied) throws UnreadableMachineState: what it leaves to remove is not known.
std::optional<OldVersions> ReadOldVersions();

// Adds to what is pending (a folder already listed is not listed twice) and saves at once.
// Throws std::runtime_error when the file cannot be written: the record must not be stored then.
void AddOldVersions(const OldVersions& removal);

// Replaces the pending plan (a part of it done). A failure is logged: the plan then repeats the
// part, which is harmless.
void SaveOldVersions(const OldVersions& removal);

// Forgets the pending plan (deletes the file).
void ClearOldVersions();

// Whether the run that finds this record and this offer only finishes an earlier update: a note
// is pending (this one, or that the predecessor's data is not all carried over) and the offer is
// not newer than the recorded version.
bool IsUpdateUnfinished(const std::string& recorded_version, const std::string& candidate_version);

}  // namespace InstallerKernel
