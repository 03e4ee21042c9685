/*
 * Each kernel test gets a fresh host root and a bare "setup.exe" command line, and the kernel's
 * statistics are replaced with a RecordingStatistics through a scoped factory. When the kernel
 * builds its statistics, the factory lambda creates the recorder, stores the platform, install id
 * and partner-parameters provider it was given, and keeps it in statistics_ for the test to read.
 * The Track methods append under a mutex, so the kernel may report from other threads while a test
 * reads copies. Install writes its record for InstallDir(), so install_folder_ must be changed
 * before Install is called.
 */
#pragma once
// Test support for the kernel: a fresh machine, statistics that record what the kernel reports,
// and an installed record on demand.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/kernel-statistics.h"
#include "winhost/environment.h"
#include "winhost/testing/scoped-host-root.h"

namespace InstallerKernel::testing {

struct TrackedAction {
  Action action;
  Status status;
  nlohmann::json custom_data;
};

struct TrackedStep {
  Step step;
  Status status;
  nlohmann::json custom_data;

  // The keys of the custom data; none for a null value.
  std::set<std::string> Keys() const {
    std::set<std::string> keys;
    // Only an object gives keys. Null, arrays and scalars give an empty set, so items() never
    // yields array indices as keys.
    if (custom_data.is_object())
      for (const auto& item : custom_data.items()) keys.insert(item.key());
    return keys;
  }
};

class RecordingStatistics final : public IStatistics {
 public:
  // Button clicks, language and provider changes are accepted but not recorded.
  void TrackClickButton(const nlohmann::json&) override {}
  void TrackExecuteAction(Action action, Status status, const nlohmann::json& custom_data) override {
    // The kernel may report from its own threads while the test reads, so every access to the
    // lists takes this lock.
    std::lock_guard lock(mutex_);
    actions_.push_back({action, status, custom_data});
  }
  void TrackExecuteActionStep(Step step, Status status, const nlohmann::json& custom_data) override {
    std::lock_guard lock(mutex_);
    steps_.push_back({step, status, custom_data});
  }
  void SetLanguage(const std::string&) override {}
  // Always the provider handed over at creation, because SetPartnerParamsProvider ignores its
  // argument.
  std::shared_ptr<ModulesCommon::IPartnerParamsProvider> GetPartnerParamsProvider() override { return provider; }
  void SetPartnerParamsProvider(std::shared_ptr<ModulesCommon::IPartnerParamsProvider>) override {}

  // Returns a copy taken under the lock, so the caller can iterate without holding it.
  std::vector<TrackedAction> Actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
  }
  std::vector<TrackedStep> Steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  std::vector<Status> StepStatuses() const {
    std::vector<Status> statuses;
    // Statuses come in the order the steps were reported.
    for (const auto& step : Steps()) statuses.push_back(step.status);
    return statuses;
  }

  // What the kernel handed over when it made the statistics.
  std::string deploy_platform;
  std::string install_id;
  std::shared_ptr<ModulesCommon::IPartnerParamsProvider> provider;

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<TrackedAction> actions_;
  std::vector<TrackedStep> steps_;
};

class KernelTest : public ::testing::Test {
 protected:
  KernelTest()
      : statistics_factory_([this](const std::string& deploy_platform, const std::string& install_id,
                                   const std::shared_ptr<ModulesCommon::IPartnerParamsProvider>& provider,
                                   const std::weak_ptr<ICmd>&) {
          // Replaced each time the kernel makes statistics, so statistics_ holds the latest
          // recorder and stays null until a kernel is built.
          statistics_ = std::make_shared<RecordingStatistics>();
          statistics_->deploy_platform = deploy_platform;
          statistics_->install_id = install_id;
          statistics_->provider = provider;
          return statistics_;
        }) {
    // A bare command line, so a kernel sees no options unless the test sets its own.
    winhost::SetCommandLineW(L"setup.exe");
  }

  // Computed on every call, so it follows any change to install_folder_.
  std::filesystem::path InstallDir() const { return root_.path() / "Program Files" / install_folder_; }

  // A valid record of an installation in InstallDir().
  void Install(const std::string& install_id = "11111111-2222-4333-8444-555555555555",
               const std::string& deploy_platform = "beta") {
    // Also creates the version subfolder that the launch and relaunch tests place programs in.
    std::filesystem::create_directories(InstallDir() / "11.0.20575.1481");
    AppInfo info;
    info.install_id = install_id;
    info.deploy_platform = deploy_platform;
    info.version = "11.0.20575.1481";
    info.install_dir = PathToWString(InstallDir());
    info.install_date = 1709647629;
    info.update_date = 1709647629;
    AppInfoHolder().Set(info);
  }

  // Declared first, so the host root exists before the other members and before derived fixtures
  // build paths from it, and it goes away last.
  winhost::testing::ScopedHostRoot root_;
  // Below "Program Files"; a test may name another before it installs.
  std::filesystem::path install_folder_ = std::filesystem::path("Quenmark") / "Gearwise";
  std::shared_ptr<RecordingStatistics> statistics_;
  // Declared after statistics_, which its lambda writes, so that member is built before the
  // factory can run.
  InstallerKernel::testing::ScopedStatisticsFactory statistics_factory_;
};

// The product code of the MSI-based edition the tests install.
inline const std::wstring kMsiProductCode = L"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}";

}  // namespace InstallerKernel::testing
