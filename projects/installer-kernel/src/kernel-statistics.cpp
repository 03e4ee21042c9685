#include "installer-kernel/kernel-statistics.h"

#include <mutex>
#include <utility>

#include "logging/logging.h"

namespace InstallerKernel {
namespace {

// Stands in until the analytics-backed statistics class is part of the kernel: every event is
// dropped, as the statistics do while their analytics is not set up.
class DroppingStatistics final : public IStatistics {
 public:
  void TrackClickButton(const nlohmann::json&) override { LOG_ERROR("not initialized"); }
  void TrackExecuteAction(Action, Status, const nlohmann::json&) override { LOG_ERROR("not initialized"); }
  void TrackExecuteActionStep(Step, Status, const nlohmann::json&) override { LOG_ERROR("not initialized"); }
  void SetLanguage(const std::string&) override {}
  std::shared_ptr<ModulesCommon::IPartnerParamsProvider> GetPartnerParamsProvider() override { return {}; }
  void SetPartnerParamsProvider(std::shared_ptr<ModulesCommon::IPartnerParamsProvider>) override {}
};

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
  if (factory) return factory(deploy_platform, install_id, partner_params_provider, cmd);
  return std::make_shared<DroppingStatistics>();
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
