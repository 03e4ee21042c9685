#pragma once
// The installed product's record, kept encrypted in "app-info" of the product's common folder.
// A holder reads the file once, when it is made, and keeps only a record that is complete and
// whose folders exist; a record found wanting is deleted with its file. A record marked by an
// uninstall under way names no installed product; it is kept as the plan of what is left to remove.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "common_helpers/machine-read.h"
#include "installer-kernel/app-info.h"

namespace InstallerKernel {

class AppInfoHolder {
 public:
  AppInfoHolder();

  // The installed product's record; empty while an uninstall is under way.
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

  // The record of an uninstall that started and has not ended (a run killed in it); empty otherwise.
  std::optional<AppInfo> GetUninstallStarted() const;
  // Writes the held record marked as being uninstalled: from then on no run takes the product for
  // installed, and the uninstall (or the next run) finishes the removal. True when the mark is
  // stored (or already was); false, logged, when there is no record or it could not be written.
  bool MarkUninstallStarted();
  // The marked record stands in "app-info", written again when its file went (with a data folder
  // whose removal then failed); false when there is no marked record or it cannot be written.
  bool KeepUninstallStarted();
  // Deletes the file "app-info", the last trace of an uninstall; true when it is gone.
  bool DeleteRecord();
  // True when "app-info" was kept although no record could be accepted (it could not be read or
  // its folders not checked): it may name an installation, so nothing of the product is
  // taken for a leftover.
  bool IsUndecided() const;
  // Why that file was kept: the read of "app-info" or of a folder it names that failed.
  std::optional<MachineReadFailure> ReadFailure() const;

  static std::filesystem::path RecordPath();

 private:
  // `failure` is set when a folder's existence could not be determined.
  bool IsValid(const AppInfo& info, std::optional<MachineReadFailure>& failure) const;

  mutable std::mutex mutex_;
  std::optional<AppInfo> info_;
  std::optional<AppInfo> uninstall_started_;
  std::optional<MachineReadFailure> read_failure_;
};

}  // namespace InstallerKernel
