#pragma once
// Turns an action value into a fresh action object for one run.
#include <functional>
#include <memory>

#include "installer-kernel/action-context.h"
#include "installer-kernel/action.h"

namespace ActionsFactory {

// A new action constructed with `context`, which must outlive it. Throws std::runtime_error
// "unknown action" for a value that nothing runs (UnsupportedOS, LatestVersion, out of range).
std::shared_ptr<InstallerKernel::IAction> Query(InstallerKernel::Action action,
                                                const InstallerKernel::ActionContext& context);

// Makes the action object of one action value.
using Maker = std::function<std::shared_ptr<InstallerKernel::IAction>(const InstallerKernel::ActionContext&)>;

namespace testing {

// While alive, `Query` makes `action` with `maker` in place of its own class.
class ScopedMaker {
 public:
  ScopedMaker(InstallerKernel::Action action, Maker maker);
  ~ScopedMaker();
  ScopedMaker(const ScopedMaker&) = delete;
  ScopedMaker& operator=(const ScopedMaker&) = delete;

 private:
  InstallerKernel::Action action_;
  Maker previous_;
};

}  // namespace testing
}  // namespace ActionsFactory
