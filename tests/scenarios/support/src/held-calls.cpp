#include "scenarios/held-calls.h"

#include "scenarios/run-setup.h"
#include "winhost/faults.h"

namespace Scenarios {

void HoldAt(const std::string& operation, const std::optional<std::string>& target) {
  winhost::InjectFault({.operation = operation, .target = target, .times = 1, .hold = true});
}

bool HeldCallReached() { return winhost::ListFaults().empty(); }

winhost::testing::ProgramRunResult RunKilledAtHeldCall(const std::vector<std::string>& arguments) {
  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.kill_when = HeldCallReached;
  auto run = RunSetup(arguments, options);
  winhost::ClearFaults();
  return run;
}

}  // namespace Scenarios
