#pragma once
// The desktop application's command line after an installation or an update.
#include <optional>
#include <string>

#include "installer-kernel/cmd.h"

namespace InstallerKernel {

// `run_switch` ("--first-run", "--update-run"), then "--start-scan" unless the run says otherwise,
// then the initial window state when one was given. Empty when a silent run was not asked to start
// the application. In a silent run the stored application configuration, when there is one,
// decides the scan, else the command line does.
std::optional<std::wstring> GetAppLaunchCommandLine(const ICmd& cmd, const std::wstring& run_switch);
// The same command line whether or not the run was asked to start the application (the start
// again of the application a run closed).
std::wstring GetAppCommandLine(const ICmd& cmd, const std::wstring& run_switch);

}  // namespace InstallerKernel
