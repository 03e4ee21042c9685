/*
 * Wraps one single-use pausing fault from faults.h: waiting goes by operation and target, but
 * releasing and the destructor's clearing go by operation_ alone.
 */
#include "winhost/testing/paused-call.h"

#include "winhost/faults.h"

namespace winhost::testing {

PausedCall::PausedCall(std::string operation, std::optional<std::string> target)
    : operation_(std::move(operation)), target_(std::move(target)) {
  InjectFault({.operation = operation_, .target = target_, .times = 1, .pause = true});
}

PausedCall::~PausedCall() { ClearFaults(operation_); }

bool PausedCall::WaitUntilReached(std::chrono::milliseconds limit) {
  return WaitForPausedCall(operation_, limit, target_);
}

void PausedCall::Release() { ReleasePausedCalls(operation_); }

}  // namespace winhost::testing
