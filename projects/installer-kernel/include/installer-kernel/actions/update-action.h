#pragma once
// Replaces the installed version of the desktop application, or the MSI-based predecessor, by
// the version the update information offers. The new version is made and recorded before
// anything of the old one is removed, so a run killed at any moment leaves one of them working;
// a later run that finds the record and the note of what is left only finishes that.
#include <filesystem>
#include <optional>
#include <string>

#include "installer-kernel/app-info.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "installer-kernel/update-info.h"

namespace InstallerKernel {

class UpdateAction final : public BaseAction {
 public:
  explicit UpdateAction(const ActionContext& context);

  // Registers the update's steps and runs them; throws when a step fails.
  void Execute() override;

 private:
  // The new version's links, task and entries.
  struct NewVersion {
    std::filesystem::path dir;  // its version folder
    std::string version;
    bool desktop_shortcut = true;
    bool predecessor = false;  // the product key that marks the predecessor's replacement
  };

  // The whole update: download, extraction, the new items, the note, the record, the removals.
  void RegisterUpdateSteps(const UpdateInfo& update_info, const std::filesystem::path& temp_dir,
                           const std::optional<AppInfo>& app_info, const std::optional<MsiBasedGWInfo>& predecessor);
  // Only what the note of an earlier update leaves after its record.
  void RegisterFinishingSteps(const AppInfo& app_info, const std::optional<MsiBasedGWInfo>& predecessor);
  // Its links, task and entries (version-items.h), and the product key that marks the
  // predecessor's replacement. With `old_dir`, one that cannot be made while an old one leads
  // into that folder puts every item back (a task for `recorded_version_dir`) and throws; without
  // (over what the predecessor's removal took away) failures are only logged.
  void MakeNewVersionItems(const NewVersion& version, const std::filesystem::path& recorded_version_dir,
                           const std::optional<std::filesystem::path>& old_dir);
  // Made again over what the predecessor's removal took away; failures are only logged.
  void RestoreNewVersionItems(const NewVersion& version);
  // Marks the partner parameters of this run as an update ("mkey9"); saved by SavePartnerParams.
  void PatchMkey9();
  void SavePartnerParams();
  // The stored record gets the new version and the update date; the rest stays.
  void UpdateAppInfo(const std::string& version);
  // A whole new record, for a predecessor that left none.
  void CreateAppInfo(const std::filesystem::path& install_dir, const std::string& version);
  // Starts the updated application as an update run, when the run allows it.
  void LaunchApp(const std::filesystem::path& app_file_path);
  // The update's end: the installer's window hidden, then the application started.
  void RegisterAppLaunchSteps(const std::filesystem::path& app_file_path);
};

// True when the version text begins with "10.".
bool IsVersion10(const std::string& version);

}  // namespace InstallerKernel
