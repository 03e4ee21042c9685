/*
 * Creates the kernel's statistics object, which is a Statistics unless a test has installed a
 * factory through ScopedStatisticsFactory. The override lives in one shared slot guarded by a
 * mutex. Each scoped factory restores the one it replaced, so nested scopes must end in reverse
 * order.
 */
#include "installer-kernel/kernel-statistics.h"

#include <mutex>
#include <utility>

#include "installer-kernel/statistics.h"

namespace InstallerKernel {
namespace {

std::mutex factory_mutex;
testing::ScopedStatisticsFactory::Factory& Override() {
  static testing::ScopedStatisticsFactory::Factory factory;
  return factory;
}

}  // namespace

std::shared_ptr<IStatistics> MakeKernelStatistics(
    const std::string& deploy_platform, const std::string& install_id,
    const std::shared_ptr<ModulesCommon::IPartnerParamsProvider>& partner_params_provider,
    const std::weak_ptr<ICmd>& cmd) {
  testing::ScopedStatisticsFactory::Factory factory;
  {
    std::lock_guard lock(factory_mutex);
    factory = Override();
  }
  // Called after the lock is released, so a factory may itself install or remove an override
  // without deadlocking.
  if (factory) return factory(deploy_platform, install_id, partner_params_provider, cmd);
  return std::make_shared<Statistics>(StatisticsParams{deploy_platform, install_id, partner_params_provider, cmd});
}

namespace testing {

ScopedStatisticsFactory::ScopedStatisticsFactory(Factory factory) {
  std::lock_guard lock(factory_mutex);
  previous_ = std::exchange(Override(), std::move(factory));
}

ScopedStatisticsFactory::~ScopedStatisticsFactory() {
  std::lock_guard lock(factory_mutex);
  Override() = std::move(previous_);
}

}  // namespace testing
}  // namespace InstallerKernel
