#pragma once
// Files and folders the run leaves in the temporary folder, handed to Windows to delete at the
// next restart, so that nothing of a killed run outlives it.
#include <filesystem>

namespace InstallerKernel {

// Marks `path` (which need not exist yet) for deletion at the next restart. Windows deletes in
// the order of marking: mark a folder after what it holds. A failed mark is logged only.
void DeleteAfterReboot(const std::filesystem::path& path);

}  // namespace InstallerKernel
