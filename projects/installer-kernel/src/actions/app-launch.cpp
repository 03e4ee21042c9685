/*
 * Builds the switches the installed application is started with after setup, or none when a silent
 * run has turned launching off.
 */
#include "installer-kernel/actions/app-launch.h"

#include <fmt/xchar.h>

#include "common_helpers/text.h"
#include "installer-kernel/app-config.h"
#include "logging/logging.h"

namespace InstallerKernel {

std::wstring GetAppCommandLine(const ICmd& cmd, const std::wstring& run_switch) {
  bool start_scan = true;
  const auto window_state = cmd.GetDesktopInitialWindowState();
  if (cmd.IsSilentMode()) {
    const auto app_config = ReadAppConfig();
    // In silent mode a stored app config's start_scan takes precedence over the command line;
    // outside silent mode a scan is always requested.
    start_scan = app_config ? app_config->start_scan : cmd.IsStartScanAfterDesktopLaunch();
  }
  std::wstring command_line = run_switch;
  if (start_scan) command_line += L" --start-scan";
  // An empty window-state value adds no switch, so the result can be just run_switch plus "
  // --start-scan".
  if (window_state && !window_state->empty())
    command_line += fmt::format(L" --initial-window-state={}", StringToWString(*window_state));
  return command_line;
}

std::optional<std::wstring> GetAppLaunchCommandLine(const ICmd& cmd, const std::wstring& run_switch) {
  if (cmd.IsSilentMode() && !cmd.IsLaunchDesktopAfterInstall()) {
    LOG_DEBUG("launch desktop is disabled");
    return std::nullopt;
  }
  return GetAppCommandLine(cmd, run_switch);
}

}  // namespace InstallerKernel
