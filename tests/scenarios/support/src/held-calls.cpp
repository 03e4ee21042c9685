#include "scenarios/held-calls.h"

#include "winhost/faults.h"

namespace Scenarios {

void HoldAt(const std::string& operation, const std::optional<std::string>& target) {
  winhost::InjectFault({.operation = operation, .target = target, .times = 1, .hold = true});
}

bool HeldCallReached() { return winhost::ListFaults().empty(); }

}  // namespace Scenarios
