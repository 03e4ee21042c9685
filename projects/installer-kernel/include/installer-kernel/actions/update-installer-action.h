#pragma once
// Replaces the running setup program by the newer one the update information names: downloads
// it, hides the window, gives up the single-instance guard and starts it with this run's
// parameters and install id.
#include <filesystem>
#include <string>

#include "installer-kernel/base-action.h"

namespace InstallerKernel {

class UpdateInstallerAction final : public BaseAction {
 public:
  explicit UpdateInstallerAction(const ActionContext& context);
  void Execute() override;

 private:
  // Starts the downloaded setup program for the offered version without waiting; throws "Failed
  // to launch installer" when it cannot be started, so the run does not end with nothing installed.
  void LaunchInstaller(const std::filesystem::path& installer_file_path, const std::string& offered_version);
};

}  // namespace InstallerKernel
