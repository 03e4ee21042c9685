#pragma once
// Killing the setup program at an exact moment: a host call that never returns stops it there,
// and the run's kill_when ends it once the call is reached.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "winhost/testing/run-program.h"

namespace Scenarios {

// The next call of `operation` (on `target`, when given) after `skip` others never returns.
void HoldAt(const std::string& operation, const std::optional<std::string>& target = std::nullopt, int skip = 0);

// True once the held call has been reached (for ProgramRunOptions::kill_when).
bool HeldCallReached();

// Runs the setup program with a debug log until it reaches the held call, kills it there and
// clears the faults; the result says whether it was killed.
winhost::testing::ProgramRunResult RunKilledAtHeldCall(const std::vector<std::string>& arguments);

// Runs the setup program with a debug log; when it reaches the next call of `operation` on
// `target`, the call waits while `act` runs, then goes on. `*reached` tells whether it came.
winhost::testing::ProgramRunResult RunActingAtPausedCall(const std::vector<std::string>& arguments,
                                                         const std::string& operation, const std::string& target,
                                                         const std::function<void()>& act, bool* reached);

}  // namespace Scenarios
