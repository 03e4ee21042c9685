#pragma once
// The first action of every run: decides what the run does next and prepares it (update
// information, the application configuration of a silent run, the partner-parameter source of a
// fresh installation).
#include <memory>
#include <optional>
#include <string>

#include "installer-kernel/app-info.h"
#include "installer-kernel/base-action.h"

namespace InstallerKernel {

class AppInfoHolder;

class InitAction final : public BaseAction {
 public:
  explicit InitAction(const ActionContext& context);

  // Stores the next action and reports it; throws when no decision can be made.
  void Execute() override;

 private:
  // The decision; returns the next action.
  Action Decide();
  // The rest of an uninstall killed after it began, with this run's log and events kept.
  void FinishUninstall(const std::shared_ptr<AppInfoHolder>& holder, const AppInfo& record);
  void InitUpdateInfo();
  // The product version this setup program installs: the "VERSION" resource, else the option
  // "version"; empty when neither gives one.
  std::string GetRequiredVersion();
  std::string GetUpdateServiceInfo();
  // Fetches the desktop application's configuration into "app-config.json"; never throws.
  void GetAppConfigFromWeb();
  // Makes the statistics' partner parameters come from the older Varn product, the command line
  // or the partner-tracking service.
  void ChoosePartnerParamsSource();

  // The recorded version, when the next action only finishes an earlier update of it: the
  // version the run reports as its candidate.
  std::optional<std::string> finished_version_;
};

// Windows 10 and later (workstation or server), or a version newer than every known one.
bool IsSupportedWindowsVersion();
// The bytes of the raw-data resource "VERSION" as text; throws when it cannot be read.
std::string ReadVersionFromResources();
// The setup program's own version, dotted: "11.0.20575.1481".
std::string GetInstallerVersion();

}  // namespace InstallerKernel
