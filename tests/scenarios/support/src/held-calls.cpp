/*
 * Runs the setup program so a test can stop it, or act, at a chosen call. HoldAt arms a held
 * fault, and HeldCallReached treats an empty fault list as that call having been hit;
 * RunKilledAtHeldCall uses this to kill the run. RunActingAtPausedCall instead checks a PausedCall
 * from the kill callback, runs the caller's action once the call is reached, and then releases it.
 * Arm faults with HoldAt before calling RunKilledAtHeldCall.
 */
#include "scenarios/held-calls.h"

#include <chrono>

#include "scenarios/run-setup.h"
#include "winhost/faults.h"
#include "winhost/testing/paused-call.h"

namespace Scenarios {

void HoldAt(const std::string& operation, const std::optional<std::string>& target, int skip) {
  winhost::InjectFault({.operation = operation, .target = target, .times = 1, .skip = skip, .hold = true});
}

// This is also true when no fault was armed at all.
bool HeldCallReached() { return winhost::ListFaults().empty(); }

winhost::testing::ProgramRunResult RunKilledAtHeldCall(const std::vector<std::string>& arguments) {
  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.kill_when = HeldCallReached;
  auto run = RunSetup(arguments, options);
  // Clears any fault the run never consumed, so it cannot hold a call in the next run.
  winhost::ClearFaults();
  return run;
}

winhost::testing::ProgramRunResult RunActingAtPausedCall(const std::vector<std::string>& arguments,
                                                         const std::string& operation, const std::string& target,
                                                         const std::function<void()>& act, bool* reached) {
  winhost::testing::PausedCall call(operation, target);
  *reached = false;
  // Starting at now makes the first callback look at once.
  auto next_look = std::chrono::steady_clock::now();
  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.kill_when = [&] {
    // A look at the host database every few milliseconds leaves it to the run.
    if (*reached || std::chrono::steady_clock::now() < next_look) return false;
    next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    // A zero timeout keeps the check from blocking the run's callback.
    if (!call.WaitUntilReached(std::chrono::milliseconds(0))) return false;
    act();
    // The call is released only after the action, so the action runs while the program waits.
    call.Release();
    *reached = true;
    // The run is never killed; once reached is set, later callbacks return early.
    return false;
  };
  return RunSetup(arguments, options);
}

}  // namespace Scenarios
