#include <boost/thread/thread.hpp>

#include <stdexcept>
#include <string>

#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "installer-kernel/action-context.h"
#include "installer-kernel/actions-factory.h"
#include "installer-kernel/kernel.h"
#include "logging/logging.h"

namespace InstallerKernel {

void Kernel::Start(Action action) {
  LOG_DEBUG("action={}", action);
  if (const auto running = current_action.Exchange(action)) {
    LOG_ERROR("action is already in progress. action={}", *running);
    return;
  }
  boost::thread thread;
  try {
    // The worker body: one run from its started signal to exactly one end signal.
    thread = boost::thread([this, action] {
      ScopeGuard record_run([this, action] { last_executed_action.Store(action); });
      try {
        try {
          signals->FireActionStarted(action);
        } catch (...) {
          // ExecuteAction, which ends the run's in-progress state, is never reached.
          current_action.Store(std::nullopt);
          throw;
        }
        ExecuteAction(action);
        signals->FireActionFinished(action);
      } catch (const boost::thread_interrupted&) {
        LOG_DEBUG("action interrupted. action={}", action);
        const bool retried = last_executed_action.Load() == action;
        statistics->TrackExecuteAction(action, Status::Interrupted, {{"ActionRetried", retried}});
        NotifyActionEnd([&] { signals->FireActionInterrupted(action); });
      } catch (const std::exception& e) {
        // An error may carry what a web service answered: the log and the statistic get a few KiB.
        const std::string error = CutText(e.what());
        LOG_ERROR("action failed. action={}. error={}", action, error);
        const bool retried = last_executed_action.Load() == action;
        statistics->TrackExecuteAction(action, Status::Failed, {{"Error", error}, {"ActionRetried", retried}});
        NotifyActionEnd([&] { signals->FireActionFailed(action, error); });
      }
    });
  } catch (...) {
    // Nothing runs, so nothing else would let the next Start in.
    current_action.Store(std::nullopt);
    throw;
  }
  // A previous run may still be raising its end signal: it finishes on its own.
  if (worker.joinable()) worker.detach();
  worker = std::move(thread);
}

template <typename Raise>
void Kernel::NotifyActionEnd(Raise&& raise) {
  // Raised from a catch handler: a throwing listener must not end the process.
  try {
    raise();
  } catch (const std::exception& e) {
    LOG_ERROR("failed to notify action end. error={}", e.what());
  }
}

void Kernel::ExecuteAction(Action action) {
  LOG_DEBUG("action={}", action);
  // Emptied before any end signal, so that its listeners may start the next action.
  ScopeGuard end_run([this] { current_action.Store(std::nullopt); });
  const ActionContext context{
      .install_id = install_id,
      .deploy_platform = deploy_platform,
      .action = action,
      .cmd = cmd,
      .signals = signals,
      .options = options,
      .app_info_holder = app_info_holder,
      .update_info_holder = update_info_holder,
      .action_holder = next_action_holder,
      .statistics = statistics,
      .single_instance_guard = single_instance_guard,
      .retried = last_executed_action.Load() == action,
      .start_read_failure = start_read_failure,
  };
  // The action keeps a reference to the context: it goes first.
  auto action_object = ActionsFactory::Query(action, context);
  action_object->Execute();
  action_object.reset();
}

void Kernel::Interrupt() {
  LOG_DEBUG("");
  if (worker.joinable()) worker.interrupt();
}

void Kernel::Join() {
  LOG_DEBUG("");
  // Joining from the worker itself throws the thread library's resource error.
  if (worker.joinable()) worker.join();
}

std::optional<Action> Kernel::GetNextAction() {
  LOG_DEBUG("");
  return next_action_holder->Get();
}

Kernel::~Kernel() {
  LOG_DEBUG("");
  Interrupt();
  Join();
}

}  // namespace InstallerKernel
