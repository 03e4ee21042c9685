/*
 * Runs the installer kernel without a window: Init first, then the action the kernel chose. Each
 * is started and joined on this thread, while slots on the kernel's signals record the outcome.
 */
#include "silent-run.h"

#include <boost/signals2/connection.hpp>

#include <string>
#include <vector>

#include "installer-kernel/kernel-holder.h"
#include "logging/logging.h"

using InstallerKernel::Action;

int StartWithoutUi() {
  LOG_DEBUG("");
  auto kernel = KernelHolder::Instance();
  // Written by the slots on the worker thread, read here after Join, which orders the accesses.
  int exit_code = 1;
  bool success = false;

  // Left in this order: the signals reference, the connections, the kernel reference.
  std::vector<boost::signals2::scoped_connection> connections;
  auto signals = kernel->GetSignals();
  // The scoped connections disconnect as they are destroyed, which happens before exit_code and
  // success go; the slots capture both by reference.
  connections.emplace_back(signals->AttachOnActionStarted([](Action action) { LOG_DEBUG("action={}", action); }));
  connections.emplace_back(signals->AttachOnActionFinished([&](Action action) {
    LOG_DEBUG("action={}", action);
    success = true;
    // Only a finished action after Init sets 0. If Init finishes and there is no next action, the
    // run returns 1.
    if (action != Action::Init) exit_code = 0;
  }));
  connections.emplace_back(signals->AttachOnActionInterrupted([&](Action action) {
    LOG_DEBUG("action={}", action);
    success = false;
  }));
  connections.emplace_back(signals->AttachOnActionFailed([&](Action action, const std::string& error) {
    LOG_DEBUG("action={}. error={}", action, error);
    success = false;
  }));

  kernel->Start(Action::Init);
  kernel->Join();
  if (!success) {
    LOG_ERROR("detect scenario action failed");
    return 1;
  }

  const auto next_action = kernel->GetNextAction();
  if (!next_action) return exit_code;
  switch (*next_action) {
    case Action::UnsupportedOS:
      LOG_WARN("unsupported os");
      return exit_code;
    case Action::LatestVersion:
      LOG_WARN("latest version");
      return exit_code;
    default:
      break;
  }
  kernel->Start(*next_action);
  kernel->Join();
  // success holds the value of the last signal, and a finished action has also set exit_code to 0.
  if (success) return exit_code;
  LOG_ERROR("action failed. action={}", *next_action);
  return 1;
}
