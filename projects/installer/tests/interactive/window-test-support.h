#pragma once
// Test support for runs with the real page engine: an X server of the test's own and the
// program's resources (the engine, the translations, the icon) registered in-process.
#include "page-engine-testing/scoped-display.h"
#include "program-instance.h"
#include "script-object-test-support.h"

namespace interactive_testing {

class RealEngineTest : public ::testing::Test {
 protected:
  RealEngineTest()
      : statistics_factory_([this](const std::string&, const std::string&,
                                   const std::shared_ptr<ModulesCommon::IPartnerParamsProvider>&,
                                   const std::weak_ptr<InstallerKernel::ICmd>&) { return statistics_; }) {
    winhost::SetCommandLineW(L"setup.exe");
    SetProgramInstance(winhost::GetModuleHandleW(nullptr));
    winhost::RegisterResource(winhost::RT_RCDATA, L"SCITER.ZIP", ReadBytes(GW_PAGE_ENGINE_ZIP));
    winhost::RegisterResource(winhost::RT_RCDATA, L"LOCALIZATION", ReadBytes(GW_LOCALIZATION_ZIP));
    winhost::RegisterResource(winhost::RT_ICON, 100, ReadBytes(GW_PROGRAM_ICON));
  }

  page_engine::testing::ScopedDisplay display_;
  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
  std::shared_ptr<RecordingStatistics> statistics_ = std::make_shared<RecordingStatistics>();
  InstallerKernel::testing::ScopedStatisticsFactory statistics_factory_;
};

}  // namespace interactive_testing
