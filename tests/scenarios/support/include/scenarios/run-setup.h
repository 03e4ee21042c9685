#pragma once
// Runs the built setup program on the current host root as a user's machine would.
#include <filesystem>
#include <string>
#include <vector>

#include "winhost/testing/run-program.h"

namespace Scenarios {

// The setup executable of this build.
std::filesystem::path SetupExecutable();

// The folder the setup program writes its log files to: <ProgramData>/Quenmark/Gearwise/logs.
std::filesystem::path SetupLogFolder();

// Runs `program` (default: the built setup program) with the arguments; the result's log is
// what the run wrote to the setup log folder, its dump the machine afterwards.
winhost::testing::ProgramRunResult RunSetup(const std::vector<std::string>& arguments,
                                            winhost::testing::ProgramRunOptions options = {},
                                            const std::filesystem::path& program = SetupExecutable());

}  // namespace Scenarios
