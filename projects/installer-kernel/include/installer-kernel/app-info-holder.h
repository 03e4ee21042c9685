#pragma once
// The installed product's record, kept encrypted in "app-info" of the product's common folder.
// A holder reads the file once, when it is made, and keeps only a record that is complete and
// whose folders exist; a record found wanting is deleted with its file.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "installer-kernel/app-info.h"

namespace InstallerKernel {

class AppInfoHolder {
 public:
  AppInfoHolder();

  std::optional<AppInfo> Get() const;
  // Replaces the record and writes it through ("app-info" removed for an empty value). Throws
  // std::runtime_error "Failed to save app info" when the file could not be written.
  void Set(const std::optional<AppInfo>& info);

  bool IsAppInstalled() const;
  // "prod" without a record.
  std::string GetDeployPlatform() const;
  // YYYY-MM-DDTHH:MM:SS (UTC); empty without a record.
  std::string GetIsoExtendedInstallDate() const;
  // Whole days since the install date; 0 when unknown or in the future.
  std::int32_t GetDaysSinceInstall() const;
  std::string GetInstalledVersion() const;

  // The acceptance test of a loaded record.
  bool IsValid(const AppInfo& info) const;

 private:
  // `checked` is false when a folder's existence could not be determined.
  bool IsValid(const AppInfo& info, bool& checked) const;

  mutable std::mutex mutex_;
  std::optional<AppInfo> info_;
};

}  // namespace InstallerKernel
