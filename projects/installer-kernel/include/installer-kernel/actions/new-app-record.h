#pragma once
// The application record an installation stores: revision 0, installed now, never updated.
#include <cstdint>
#include <filesystem>
#include <string>

#include "installer-kernel/action-context.h"
#include "installer-kernel/app-info.h"

namespace InstallerKernel {

// The current time in seconds since 1970, as records keep their dates.
std::int64_t SecondsSince1970();

// The run's install id and deploy platform, the options' two choices.
AppInfo MakeNewAppRecord(const ActionContext& context, const std::filesystem::path& install_dir,
                         const std::string& version);

}  // namespace InstallerKernel
