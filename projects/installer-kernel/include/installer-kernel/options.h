#pragma once
// The user's three install choices for this run, in memory only.
#include <mutex>
#include <string>

namespace InstallerKernel {

struct IOptions {
  virtual ~IOptions() = default;
  virtual std::wstring GetInstallDir() const = 0;
  // A folder chosen by the user; the company and product folders are added unless it names them.
  virtual void SetInstallDir(const std::wstring& dir) = 0;
  virtual bool GetCreateDesktopShortcut() const = 0;
  virtual void SetCreateDesktopShortcut(bool create) = 0;
  virtual bool GetLaunchApp() const = 0;
  virtual void SetLaunchApp(bool launch) = 0;
};

class Options final : public IOptions {
 public:
  // The install folder defaults to the native Program Files \ company \ product.
  Options();

  std::wstring GetInstallDir() const override;
  void SetInstallDir(const std::wstring& dir) override;
  bool GetCreateDesktopShortcut() const override;
  void SetCreateDesktopShortcut(bool create) override;
  bool GetLaunchApp() const override;
  void SetLaunchApp(bool launch) override;

 private:
  void InitInstallDir();

  mutable std::mutex mutex_;
  std::wstring install_dir_;
  bool create_desktop_shortcut_ = true;
  bool launch_app_ = true;
};

}  // namespace InstallerKernel
