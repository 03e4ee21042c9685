#pragma once
// Carries out what an update left after its commit point, as the note "old-versions" states it:
// the predecessor's removal if pending, then the old folders, then the note. The update that
// writes the note, a later run that finds it and the uninstall all use these steps.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer-kernel/actions/old-versions.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/msi-based-gw-helper.h"

namespace InstallerKernel {

// The folders a note may name: version folders directly in the recorded install folder (never
// the recorded version) and the predecessor's old folder with its parent (the folder its
// registration names, or its product folder beside this product's company folder; either only
// when it is the predecessor's own product folder). Anything else in a note is not this
// program's to delete.
class OldVersionBounds {
 public:
  OldVersionBounds(std::filesystem::path install_dir, std::string recorded_version,
                   const std::optional<MsiBasedGWInfo>& predecessor);

  bool AllowsFolder(const std::filesystem::path& folder) const;
  // Whether `folder` is the predecessor's old folder (which stays while its data is kept).
  bool IsPredecessorFolder(const std::filesystem::path& folder) const;
  bool AllowsEmptyFolder(const std::filesystem::path& folder) const;

 private:
  std::filesystem::path install_dir_;
  std::string recorded_version_;
  std::vector<std::filesystem::path> predecessor_dirs_;
};

struct PendingRemovalOptions {
  // Made again after the predecessor's removal (the new version's links and entries, which its
  // package may have owned under the same names); may be empty.
  std::function<void()> restore;
  // Before the predecessor's data folders go, what it wrote since its data was copied (it may
  // have run after a kill) and what an earlier copy could not carry is carried over; otherwise
  // (the uninstall, the run that has just copied) a copy the note marks failed keeps them. Either
  // way they go only when nothing in them is missing from this product, and are kept otherwise,
  // the migration then noted unfinished.
  bool carry_over_predecessor_data = false;
  bool skip_progress = false;
  // Told when the predecessor's removal is left undone (it stays installed). The uninstall, whose
  // note goes with its data folder, must say so where the line outlives it; may be empty.
  std::function<void()> predecessor_left;
  // Told when the predecessor's data folders are kept (`unfinished`: not all of it carried over),
  // and when folders of the note are kept for a later run. The uninstall, whose note goes with its
  // data folder, names them where the line outlives it; either may be empty.
  std::function<void(bool unfinished)> predecessor_data_kept;
  std::function<void(const OldVersions& kept)> folders_kept;
};

// Registers two steps on `action` that read the note when they run: the predecessor's removal
// when pending, followed by `restore`, or the unfinished migration's next pass, then the old
// folders within `bounds` and the note itself.
// A folder that holds a backup folder the settings name stays, and so does a shell folder of a
// user's profile that is left empty.
void RegisterPendingRemovalSteps(BaseAction& action, const OldVersionBounds& bounds, PendingRemovalOptions options);

}  // namespace InstallerKernel
