#pragma once
// A silent run's scenario: a fresh machine, the services stand-in answering for the maker's
// hosts (recording requests and analytics), and the setup program run with a debug log.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "scenarios/run-setup.h"
#include "winhost/host-root.h"
#include "winhost/testing/scoped-host-root.h"

namespace Scenarios {

// The version the services stand-in offers.
inline constexpr const char* kNewVersion = "11.0.20575.1481";

// Where a first install puts the product.
inline std::filesystem::path DefaultInstallDir() {
  return winhost::HostRoot() / "Program Files" / "Quenmark" / "Gearwise";
}

// A special folder of the simulated machine.
inline std::filesystem::path SpecialFolder(int csidl) { return WStringToPath(GetSpecialFolderPath(csidl)); }

class SilentRunScenario : public ::testing::Test {
 protected:
  SilentRunScenario() { server.RegisterWithHost(); }

  winhost::testing::ProgramRunResult Run(const std::vector<std::string>& arguments,
                                         const std::map<std::string, std::string>& environment = {},
                                         const std::filesystem::path& program = SetupExecutable()) {
    winhost::testing::ProgramRunOptions options;
    options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
    for (const auto& [name, value] : environment) options.environment[name] = value;
    options.dump = false;
    return RunSetup(arguments, options, program);
  }

  // The "Data" of every analytics event the runs sent, in arrival order.
  std::vector<nlohmann::json> Events() const {
    std::vector<nlohmann::json> data;
    for (const auto& event : server.AnalyticsEvents()) data.push_back(event.value("Data", nlohmann::json()));
    return data;
  }

  // The Data of the first ExecuteAction event of `action` with `status`; null when there is none.
  nlohmann::json ActionEvent(const std::string& action, const std::string& status) const {
    for (const auto& data : Events()) {
      if (data.value("Action", "") == action && data.value("ActionStatus", "") == status && !data.contains("Step")) {
        return data;
      }
    }
    return nullptr;
  }

  static std::filesystem::path SettingsFile(const std::string& name) { return GetProgramDataDir() / "settings" / name; }

  winhost::testing::ScopedHostRoot root;
  MakerServices::Server server{MakerServices::MakerOptions()};
};

}  // namespace Scenarios
