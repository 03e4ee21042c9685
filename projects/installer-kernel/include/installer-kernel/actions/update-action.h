#pragma once
// Replaces the installed version of the desktop application, or the MSI-based predecessor, by
// the version the update information offers. The new version is made and recorded before
// anything of the old one is removed, so a run killed at any moment leaves one of them working.
#include <filesystem>
#include <string>

#include "installer-kernel/app-info.h"
#include "installer-kernel/base-action.h"

namespace InstallerKernel {

class UpdateAction final : public BaseAction {
 public:
  explicit UpdateAction(const ActionContext& context);

  // Registers the update's steps and runs them; throws when a step fails.
  void Execute() override;

 private:
  // Marks the partner parameters of this run as an update ("mkey9"); saved by SavePartnerParams.
  void PatchMkey9();
  void SavePartnerParams();
  // The stored record gets the new version and the update date; the rest stays.
  void UpdateAppInfo(const std::string& version);
  // A whole new record, for a predecessor that left none.
  void CreateAppInfo(const std::filesystem::path& install_dir, const std::string& version);
  // Removes what the noted old versions left (the new version folder never), then the note.
  void RemoveOldVersions(const std::filesystem::path& new_version_dir);
  // Starts the updated application as an update run, when the run allows it.
  void LaunchApp(const std::filesystem::path& app_file_path);
};

// True when the version text begins with "10.".
bool IsVersion10(const std::string& version);

}  // namespace InstallerKernel
