#pragma once
// The first installation: download and unpack the application, register it with the system,
// record it, tell the tag manager and start it.
#include <filesystem>
#include <string>

#include "cpr-helper/http-client.h"
#include "installer-kernel/base-action.h"

namespace InstallerKernel {

class InstallAction final : public BaseAction {
 public:
  explicit InstallAction(const ActionContext& context);
  void Execute() override;

 private:
  // Stores a new application record: revision 0, installed now, never updated.
  void UpdateAppInfo(const std::filesystem::path& install_dir, const std::string& version);
  // Posts the partner parameters to the tag manager; only logs and reports failures.
  void DoGTMPostInstallCall();
  // Starts the installed application with its first-run command line.
  void LaunchApp(const std::filesystem::path& app_file_path);
};

struct GtmRequest {
  std::string url;
  CprHelper::Header headers;
};

// The tag manager's install-complete address; a production run outside development mode
// carries no preview header.
GtmRequest GetGtmInstallCompleteRequest(bool production);

}  // namespace InstallerKernel
