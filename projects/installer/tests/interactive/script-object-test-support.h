/*
 * Builds what every script-object test needs before any object exists: a scoped host root, a
 * statistics recorder that the kernel's statistics factory hands out, the localizer initialised
 * from the translations zip registered as a resource, and a test engine already told to
 * initialise. Members are built in declaration order, so the recorder exists before the factory
 * that returns it, and the engine is built last and destroyed first. Pages report clicks and
 * language through the recorder, which tests read back afterwards, possibly from another thread,
 * hence its mutex.
 */
#pragma once
// Test support for the script objects: a fresh host root, the kernel with statistics that record
// what the pages report, the localizer on the program's translations, and the test engine.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "installer-kernel/kernel-holder.h"
#include "installer-kernel/kernel-statistics.h"
#include "localization/localizer.h"
#include "logging/testing/log-capture.h"
#include "modules_common/base-partner-params-provider.h"
#include "page-engine-testing/test-engine.h"
#include "winhost/environment.h"
#include "winhost/resources.h"
#include "winhost/testing/scoped-host-root.h"

namespace interactive_testing {

// Keeps every click's JSON in arrival order plus the last language set; action and step tracking
// are ignored.
class RecordingStatistics final : public InstallerKernel::IStatistics {
 public:
  void TrackClickButton(const nlohmann::json& data) override {
    // Clicks may be added on the page thread while a test thread reads them, so every access takes
    // the lock.
    std::lock_guard lock(mutex_);
    clicks_.push_back(data);
  }
  void TrackExecuteAction(InstallerKernel::Action, InstallerKernel::Status, const nlohmann::json&) override {}
  void TrackExecuteActionStep(InstallerKernel::Step, InstallerKernel::Status, const nlohmann::json&) override {}
  void SetLanguage(const std::string& language) override {
    std::lock_guard lock(mutex_);
    language_ = language;
  }
  std::shared_ptr<ModulesCommon::IPartnerParamsProvider> GetPartnerParamsProvider() override { return provider; }
  // The provider is a public field that tests assign directly, and the kernel reads it through the
  // getter.
  void SetPartnerParamsProvider(std::shared_ptr<ModulesCommon::IPartnerParamsProvider> p) override { provider = p; }

  // Returns a copy, so the caller can iterate without holding the lock.
  std::vector<nlohmann::json> Clicks() const {
    std::lock_guard lock(mutex_);
    return clicks_;
  }
  std::string Language() const {
    std::lock_guard lock(mutex_);
    return language_;
  }
  std::shared_ptr<ModulesCommon::IPartnerParamsProvider> provider;

 private:
  // Mutable so the const readers can still lock.
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> clicks_;
  std::string language_;
};

// Partner parameters the tests choose.
class FixedPartnerParams final : public ModulesCommon::IPartnerParamsProvider {
 public:
  // Gives the same parameters on every call; setting and saving do nothing, so a page cannot
  // change what a test chose.
  explicit FixedPartnerParams(ModulesCommon::PartnerParams params) : params_(std::move(params)) {}
  ModulesCommon::PartnerParams GetParams() override { return params_; }
  void SetParams(const ModulesCommon::PartnerParams&) override {}
  void SaveParams() override {}

 private:
  ModulesCommon::PartnerParams params_;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Everything a script object needs, made before any of them.
class ScriptObjectTest : public ::testing::Test {
 protected:
  // The factory ignores its arguments and always returns this fixture's recorder, so whatever
  // statistics the kernel makes are the ones the test inspects.
  ScriptObjectTest()
      : statistics_factory_([this](const std::string&, const std::string&,
                                   const std::shared_ptr<ModulesCommon::IPartnerParamsProvider>&,
                                   const std::weak_ptr<InstallerKernel::ICmd>&) { return statistics_; }) {
    winhost::SetCommandLineW(L"setup.exe");
    // The zip must be registered before Init, which reads the catalogues from this resource.
    winhost::RegisterResource(winhost::RT_RCDATA, L"LOCALIZATION", ReadBytes(GW_LOCALIZATION_ZIP));
    Localization::InitParams params;
    params.app_name = "Gearwise";
    params.zipped_resource_name = L"localization";
    params.zipped_resource_type_id = 10;
    // The chosen language is saved under the scoped root, so one test's choice cannot leak into
    // another.
    params.language_serialization_file_path = root_.path() / "language";
    Localization::Localizer::Instance().Init(params);
    engine_.Table()->SciterExec(SCITER_APP_INIT, 0, 0);
  }

  // Invokes a method of a registered global object through the test engine and returns its answer
  // or error value.
  sciter::value Call(const std::string& object, const std::string& method,
                     const std::vector<sciter::value>& arguments = {}) {
    return engine_.Call(object, method, arguments);
  }

  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
  std::shared_ptr<RecordingStatistics> statistics_ = std::make_shared<RecordingStatistics>();
  InstallerKernel::testing::ScopedStatisticsFactory statistics_factory_;
  // Declared last, so the engine is destroyed before the factory, the recorder and the root it
  // relies on.
  page_engine::testing::TestEngine engine_;
};

}  // namespace interactive_testing
