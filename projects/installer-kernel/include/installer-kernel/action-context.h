#pragma once
// What one run of an action receives: the run's identifiers, the action and weak references to
// the kernel's parts, locked at each use.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "common_helpers/machine-read.h"
#include "installer-kernel/action-holder.h"
#include "installer-kernel/action.h"
#include "installer-kernel/cmd.h"
#include "installer-kernel/options.h"
#include "installer-kernel/signals.h"
#include "installer-kernel/statistics-interface.h"
#include "installer-kernel/update-info-holder.h"

namespace ProcessHelper {
struct SingleInstanceGuard;
}

namespace InstallerKernel {

class AppInfoHolder;

// Built by the kernel on its worker thread for one run; the action keeps a reference to it, not
// a copy, and is released before it.
struct ActionContext {
  std::string install_id;
  std::string deploy_platform;
  Action action = Action::Init;
  std::weak_ptr<ICmd> cmd;
  std::weak_ptr<Signals> signals;  // the class: actions raise progress and hide-window
  std::weak_ptr<IOptions> options;
  std::weak_ptr<AppInfoHolder> app_info_holder;
  std::weak_ptr<UpdateInfoHolder> update_info_holder;
  std::weak_ptr<ActionHolder> action_holder;
  std::weak_ptr<IStatistics> statistics;
  std::weak_ptr<ProcessHelper::SingleInstanceGuard> single_instance_guard;
  bool retried = false;  // the last run that ended was of the same action
  // A read of the machine that failed while the kernel settled the install id: what this process
  // holds of the record and the predecessor is no ground for a decision.
  std::optional<MachineReadFailure> start_read_failure;
};

// The part a context's weak reference names, held for one use. The kernel keeps its parts until
// its worker has ended, so a released part means a broken kernel: std::logic_error.
template <typename Part>
std::shared_ptr<Part> LockContextPart(const std::weak_ptr<Part>& part) {
  auto locked = part.lock();
  if (!locked) throw std::logic_error("kernel part released during an action");
  return locked;
}

}  // namespace InstallerKernel
