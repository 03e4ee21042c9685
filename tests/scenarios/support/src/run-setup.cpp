#include "scenarios/run-setup.h"

#include "brand/folders.h"

namespace Scenarios {

std::filesystem::path SetupExecutable() { return GW_SETUP_EXECUTABLE; }

std::filesystem::path SetupLogFolder() { return GetProgramDataDir() / "logs"; }

winhost::testing::ProgramRunResult RunSetup(const std::vector<std::string>& arguments,
                                            winhost::testing::ProgramRunOptions options,
                                            const std::filesystem::path& program) {
  options.arguments = arguments;
  if (!options.log_folder) options.log_folder = SetupLogFolder();
  return winhost::testing::RunProgram(program, options);
}

}  // namespace Scenarios
