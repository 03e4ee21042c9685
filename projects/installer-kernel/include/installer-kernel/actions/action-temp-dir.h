#pragma once
// The temporary folder an action downloads into and runs from.
#include <filesystem>

namespace InstallerKernel {

// A new folder below the temporary folder, usable by this account alone (code run elevated from
// it must not be swappable). Throws std::runtime_error "failed to create temp dir" (error log).
std::filesystem::path CreateActionTempDir();

}  // namespace InstallerKernel
