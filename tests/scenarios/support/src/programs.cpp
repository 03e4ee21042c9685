// Programs of the older products and the desktop application, as copies of the test program.
#include <stdexcept>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "scenarios/machine-builders.h"
#include "winhost/handles.h"
#include "winhost/testing/run-program.h"

namespace Scenarios {

// Installs a test program with the given behaviour, starts it and waits until its recorded runs
// grow by one. Returns the process id and throws std::runtime_error when no new run appears.
int StartTestProgram(const std::filesystem::path& path, const winhost::testing::TestProgramBehaviour& behaviour) {
  winhost::testing::InstallTestProgram(path, behaviour);
  const auto name = path.filename().string();
  // Runs are counted before the start so that earlier runs of the same file name are not mistaken
  // for this one.
  const auto before = winhost::testing::TestProgramRuns(name).size();
  const auto started = winhost::testing::StartProgram(path);
  // Only the process handle is closed; the test program keeps running.
  winhost::CloseHandle(started.hProcess);
  if (winhost::testing::WaitForTestProgramRuns(name, before + 1).size() <= before) {
    throw std::runtime_error(path.string() + " did not start");
  }
  return static_cast<int>(started.dwProcessId);
}

std::filesystem::path DesktopSettingsFile() { return GetProgramDataDir() / "settings" / "desktop"; }

int StartDesktopApplication(const DesktopApplication& application) {
  winhost::testing::TestProgramBehaviour behaviour;
  behaviour.unkillable = application.unkillable;
  // The application sleeps 60 000 ms and shows a window titled with the full product name; the
  // remaining window settings come from the caller.
  behaviour.sleep_ms = 60'000;
  behaviour.window = winhost::testing::TestProgramWindow{
      WStringToString(GetFullProductName()), application.close_after, DesktopSettingsFile(),
      application.exit_at_once};
  return StartTestProgram(application.program, behaviour);
}

}  // namespace Scenarios
