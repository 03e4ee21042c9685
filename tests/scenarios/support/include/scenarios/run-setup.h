#pragma once
// Runs the built setup program on the current host root as a user's machine would.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "winhost/testing/run-program.h"

namespace Scenarios {

// The setup executable of this build.
std::filesystem::path SetupExecutable();

// The folder the setup program writes its log files to: <ProgramData>/Quenmark/Gearwise/logs.
std::filesystem::path SetupLogFolder();
// Every log file in the setup log folder, in name order: what the setup programs that ran on this
// machine wrote, a program started by another one included.
std::string SetupLogText();
// What the runs wrote where their log must outlive them or could not be the data folder's (a
// stopped securing, what an uninstall left): every file below the elevated account's temporary
// folder, where each such run makes a private folder.
std::string PrivateLogText();

// A copy of the setup executable at `path` that reports a newer version of its own: the build's
// version with the revision one higher ("11,0,20575,1481" becomes "11,0,20575,1482"), patched in
// the copy's bytes. The program's own version is compiled in, so this is how a newer build of the
// same program is had without building it twice. Throws when the version text is not found.
std::filesystem::path CopyAsNewerSetupProgram(const std::filesystem::path& path);
// The dotted version the copy reports: "11.0.20575.1482".
std::string NewerSetupProgramVersion();

// A script at `script` that starts the built setup program with a cap on the size of the files it
// writes (and SIGXFSZ ignored): a write past it fails as on a full disk. Returns `script`.
std::filesystem::path SetupWithFileSizeLimit(const std::filesystem::path& script, std::uint64_t bytes);

// Runs `program` (default: the built setup program) with the arguments; the result's log is
// what the run wrote to the setup log folder, its dump the machine afterwards.
winhost::testing::ProgramRunResult RunSetup(const std::vector<std::string>& arguments,
                                            winhost::testing::ProgramRunOptions options = {},
                                            const std::filesystem::path& program = SetupExecutable());

}  // namespace Scenarios
