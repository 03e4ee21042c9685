#pragma once
// Killing the setup program at an exact moment: a host call that never returns stops it there,
// and the run's kill_when ends it once the call is reached.
#include <optional>
#include <string>

namespace Scenarios {

// The next call of `operation` (on `target`, when given) never returns.
void HoldAt(const std::string& operation, const std::optional<std::string>& target = std::nullopt);

// True once the held call has been reached (for ProgramRunOptions::kill_when).
bool HeldCallReached();

}  // namespace Scenarios
