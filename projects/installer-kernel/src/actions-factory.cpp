/*
 * Builds action objects from an Action value through a process-wide table holding one maker per
 * action name. Query reads the slot under the table's mutex and throws when it is empty or out of
 * range. ScopedMaker swaps a slot for its own lifetime and puts back the previous maker when
 * destroyed.
 */
#include "installer-kernel/actions-factory.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "installer-kernel/actions/init-action.h"
#include "installer-kernel/actions/install-action.h"
#include "installer-kernel/actions/remove-varn-gw-action.h"
#include "installer-kernel/actions/remove-varn-swp-action.h"
#include "installer-kernel/actions/uninstall-action.h"
#include "installer-kernel/actions/update-action.h"
#include "installer-kernel/actions/update-installer-action.h"
#include "logging/logging.h"

namespace ActionsFactory {
namespace {

using InstallerKernel::Action;

// Each call of the maker builds a new instance; instances share only the context they are given.
template <typename ActionClass>
Maker MakerOf() {
  return [](const InstallerKernel::ActionContext& context) { return std::make_shared<ActionClass>(context); };
}

// One maker per action value; UnsupportedOS and LatestVersion stay empty, they are only outcomes
// of Init. The action classes plug in here as they are built.
struct Makers {
  Makers() {
    by_value[static_cast<std::size_t>(Action::Init)] = MakerOf<InstallerKernel::InitAction>();
    by_value[static_cast<std::size_t>(Action::RemoveVarnGw)] = MakerOf<InstallerKernel::RemoveVarnGwAction>();
    by_value[static_cast<std::size_t>(Action::RemoveVarnSwp)] = MakerOf<InstallerKernel::RemoveVarnSwpAction>();
    by_value[static_cast<std::size_t>(Action::Install)] = MakerOf<InstallerKernel::InstallAction>();
    by_value[static_cast<std::size_t>(Action::Uninstall)] = MakerOf<InstallerKernel::UninstallAction>();
    by_value[static_cast<std::size_t>(Action::UpdateInstaller)] = MakerOf<InstallerKernel::UpdateInstallerAction>();
    by_value[static_cast<std::size_t>(Action::Update)] = MakerOf<InstallerKernel::UpdateAction>();
  }

  std::mutex mutex;
  std::array<Maker, InstallerKernel::kActionNames.size()> by_value;
};

Makers& GetMakers() {
  // A function-local static, so the table is filled on first use and C++11 makes that
  // initialisation thread-safe.
  static Makers makers;
  return makers;
}

Maker FindMaker(Action action) {
  const auto index = static_cast<std::int32_t>(action);
  auto& makers = GetMakers();
  // The range check needs no lock; any value past the table, such as an index equal to its size,
  // yields an empty maker instead of an out-of-bounds read.
  if (index < 0 || index >= static_cast<std::int32_t>(makers.by_value.size())) return {};
  std::lock_guard lock(makers.mutex);
  return makers.by_value[index];
}

Maker ExchangeMaker(Action action, Maker maker) {
  auto& makers = GetMakers();
  std::lock_guard lock(makers.mutex);
  // `at` throws std::out_of_range for a value outside the table and leaves every slot unchanged;
  // the returned maker is what a caller restores later.
  return std::exchange(makers.by_value.at(static_cast<std::size_t>(action)), std::move(maker));
}

}  // namespace

std::shared_ptr<InstallerKernel::IAction> Query(Action action, const InstallerKernel::ActionContext& context) {
  LOG_DEBUG("action={}", action);
  // FindMaker returns a copy and has released the lock by now, so the maker may itself call into
  // the factory.
  if (const Maker maker = FindMaker(action)) return maker(context);
  LOG_ERROR("unknown action={}", action);
  throw std::runtime_error("unknown action");
}

namespace testing {

ScopedMaker::ScopedMaker(Action action, Maker maker) : action_(action), previous_(ExchangeMaker(action, std::move(maker))) {}

// Nested ScopedMakers for one action must be destroyed in reverse order, or an outdated maker is
// put back.
ScopedMaker::~ScopedMaker() { ExchangeMaker(action_, std::move(previous_)); }

}  // namespace testing
}  // namespace ActionsFactory
