#pragma once
// What a run leaves for good must be told where it outlives the run: the uninstall lets go of its
// log before it deletes the data folder holding it.
#include <string>

namespace InstallerKernel {

// Logs `line` at error level: to the process log while there is one; once the loggers are dropped,
// to a log of its own in a folder made new for this account alone in its temporary folder (as a
// stopped securing's reason), made at the first such line.
void LogLastingError(const std::string& line);

}  // namespace InstallerKernel
