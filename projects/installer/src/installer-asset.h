#pragma once
// The pages' way into the installer kernel: install options, starting actions, the action Init
// chose, the minimized flag, and the kernel's six action signals as page events.
#include <optional>
#include <string>

#include "installer-kernel/action.h"
#include "modules_common/base-asset.h"

class InstallerAsset : public Common::BaseAsset<InstallerAsset> {
 public:
  InstallerAsset();
  ~InstallerAsset() override;

  const som_passport_t* asset_get_passport() const override;

  std::wstring getInstallDir();
  void setInstallDir(std::wstring install_dir);
  bool getCreateDesktopShortcut();
  void setCreateDesktopShortcut(bool create);
  bool getLaunchApp();
  void setLaunchApp(bool launch);
  void start(InstallerKernel::Action action);
  bool isMinimized();
  std::optional<InstallerKernel::Action> getNextAction();

 private:
  void AttachSignals();
};
