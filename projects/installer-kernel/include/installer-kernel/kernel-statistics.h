#pragma once
// How the kernel makes its statistics: one function, so tests can watch what the kernel reports.
#include <functional>
#include <memory>
#include <string>

#include "installer-kernel/cmd.h"
#include "installer-kernel/statistics-interface.h"

namespace InstallerKernel {

// The statistics of this run, analytics started.
std::shared_ptr<IStatistics> MakeKernelStatistics(
    const std::string& deploy_platform, const std::string& install_id,
    const std::shared_ptr<ModulesCommon::IPartnerParamsProvider>& partner_params_provider,
    const std::weak_ptr<ICmd>& cmd);

namespace testing {

// While alive, kernels built on any thread get their statistics from `factory`.
class ScopedStatisticsFactory {
 public:
  using Factory = std::function<decltype(MakeKernelStatistics)>;
  explicit ScopedStatisticsFactory(Factory factory);
  ~ScopedStatisticsFactory();
  ScopedStatisticsFactory(const ScopedStatisticsFactory&) = delete;
  ScopedStatisticsFactory& operator=(const ScopedStatisticsFactory&) = delete;

 private:
  Factory previous_;
};

}  // namespace testing
}  // namespace InstallerKernel
