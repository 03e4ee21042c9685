/*
 * Builds the application record that a fresh install commits. The install id and deploy platform
 * come from the action context, and the shortcut and launch choices come from the options. The
 * install date is the current Unix time in seconds, while revision and update date start at zero.
 */
#include "installer-kernel/actions/new-app-record.h"

#include <chrono>

#include "common_helpers/text.h"
#include "installer-kernel/options.h"

namespace InstallerKernel {

std::int64_t SecondsSince1970() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

AppInfo MakeNewAppRecord(const ActionContext& context, const std::filesystem::path& install_dir,
                         const std::string& version) {
  const auto options = context.options.lock();
  AppInfo info;
  info.revision = 0;
  info.install_id = context.install_id;
  info.deploy_platform = context.deploy_platform;
  info.version = version;
  info.install_dir = PathToWString(install_dir);
  info.create_desktop_shortcut = options->GetCreateDesktopShortcut();
  info.launch_app = options->GetLaunchApp();
  info.install_date = SecondsSince1970();
  info.update_date = 0;
  return info;
}

}  // namespace InstallerKernel
