#include "installer-kernel/app-info-holder.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "logging/logging.h"
#include "settings_helper/storage.h"
#include "winhost/errors.h"
#include "winhost/file-attributes.h"
#include "winhost/files.h"

namespace InstallerKernel {
namespace {

constexpr const char* kAppInfoKey = "app-info";

// Key and IV are build-time settings (GW_APP_INFO_KEY, GW_APP_INFO_IV); they are never logged.
SettingsHelper::Storage OpenStore(const std::filesystem::path& path) {
  SettingsHelper::StorageOptions options;
  options.save_on_change = true;
  options.encryption = SettingsHelper::StorageOptions::Encryption{GW_APP_INFO_KEY, GW_APP_INFO_IV};
  return SettingsHelper::Storage(path, options);
}

enum class Presence { kExists, kMissing, kUnknown };

Presence Probe(const std::wstring& path, winhost::DWORD& error) {
  if (winhost::GetFileAttributesW(path) != winhost::INVALID_FILE_ATTRIBUTES) return Presence::kExists;
  error = winhost::GetLastError();
  return error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND ? Presence::kMissing
                                                                                          : Presence::kUnknown;
}

}  // namespace

std::filesystem::path AppInfoHolder::RecordPath() { return GetProgramDataDir() / "app-info"; }

AppInfoHolder::AppInfoHolder() {
  LOG_DEBUG("");
  try {
    const auto path = RecordPath();
    std::optional<AppInfo> loaded;
    // A file that could not be read (denied, in use, an I/O error) proves nothing against the record.
    bool checked = true;
    {
      auto store = OpenStore(path);  // released without writing: nothing is set
      loaded = store.Value<AppInfo>(kAppInfoKey);
      checked = !store.IsUnreadable();
    }
    // Its folders may be gone already: the record stays until the rest of the removal is done.
    if (loaded && loaded->uninstall_started) {
      uninstall_started_ = std::move(loaded);
      LOG_INFO("uninstall started before. app_info={}", uninstall_started_);
      return;
    }
    if (loaded && IsValid(*loaded, checked)) {
      info_ = std::move(loaded);
      LOG_DEBUG("app_info={}", info_);
      return;
    }
    // A file or folder that merely could not be checked must not cost the user the record.
    if (checked) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
    undecided_ = !checked;
    LOG_DEBUG("app info not found");
  } catch (const std::exception& error) {
    LOG_ERROR("failed to create json serializer. error={}", error.what());
  }
}

bool AppInfoHolder::IsValid(const AppInfo& info) const {
  bool checked = true;
  return IsValid(info, checked);
}

bool AppInfoHolder::IsValid(const AppInfo& info, bool& checked) const {
  LOG_DEBUG("app_info={}", info);
  if (info.install_id.empty()) {
    LOG_DEBUG("no install id");
    return false;
  }
  if (info.deploy_platform.empty()) {
    LOG_ERROR("deploy_platform not set");
    return false;
  }
  if (info.version.empty()) {
    LOG_ERROR("version not set");
    return false;
  }
  if (info.install_dir.empty()) {
    LOG_ERROR("install_dir not set");
    return false;
  }
  const std::filesystem::path install_dir(Utf16ToUtf8(info.install_dir));
  const std::wstring version_dir = Utf8ToUtf16((install_dir / info.version).string());
  winhost::DWORD error = 0;
  for (const auto& [folder, missing] : {std::pair{info.install_dir, "install_dir doesn't exist"},
                                        std::pair{version_dir, "app_version_install_dir doesn't exist"}}) {
    switch (Probe(folder, error)) {
      case Presence::kExists:
        break;
      case Presence::kMissing:
        LOG_ERROR("{}", missing);
        return false;
      case Presence::kUnknown:
        LOG_ERROR("install_dir can't be checked. error={}", error);
        checked = false;
        return false;
    }
  }
  return true;
}

std::optional<AppInfo> AppInfoHolder::Get() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  return info_;
}

void AppInfoHolder::Set(const std::optional<AppInfo>& info) {
  LOG_DEBUG("app_info={}", info);
  std::lock_guard lock(mutex_);
  info_ = info;
  uninstall_started_.reset();
  auto store = OpenStore(RecordPath());
  if (!store.Set(kAppInfoKey, info)) throw std::runtime_error("Failed to save app info");
}

std::optional<AppInfo> AppInfoHolder::GetUninstallStarted() const {
  std::lock_guard lock(mutex_);
  return uninstall_started_;
}

bool AppInfoHolder::MarkUninstallStarted() {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  if (uninstall_started_) return true;
  if (!info_) {
    LOG_ERROR("no app info to mark");
    return false;
  }
  AppInfo marked = *info_;
  marked.uninstall_started = true;
  try {
    if (OpenStore(RecordPath()).Set(kAppInfoKey, marked)) {
      info_.reset();
      uninstall_started_ = std::move(marked);
      return true;
    }
  } catch (const std::exception& error) {
    LOG_ERROR("failed to open app info. error={}", error.what());
  }
  LOG_ERROR("failed to mark app info as being uninstalled");
  return false;
}

bool AppInfoHolder::DeleteRecord() {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  info_.reset();
  uninstall_started_.reset();
  const std::wstring path = PathToWString(RecordPath());
  if (winhost::DeleteFileW(path)) return true;
  const auto error = winhost::GetLastError();
  if (error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND) return true;
  LOG_ERROR("failed to delete app info. error={}", error);
  return false;
}

bool AppInfoHolder::IsUndecided() const {
  std::lock_guard lock(mutex_);
  return undecided_;
}

bool AppInfoHolder::IsAppInstalled() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  if (info_) {
    LOG_DEBUG("app is installed");
    return true;
  }
  LOG_DEBUG("app not installed");
  return false;
}

std::string AppInfoHolder::GetDeployPlatform() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  return info_ ? info_->deploy_platform : "prod";
}

std::string AppInfoHolder::GetIsoExtendedInstallDate() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  if (!info_ || !IsReadableDate(info_->install_date)) return {};
  const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
  return boost::posix_time::to_iso_extended_string(epoch + boost::posix_time::seconds(info_->install_date));
}

std::int32_t AppInfoHolder::GetDaysSinceInstall() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  if (!info_) {
    LOG_DEBUG("app not installed");
    return 0;
  }
  if (!IsReadableDate(info_->install_date)) {
    LOG_ERROR("install_date unreadable. install_date={}", info_->install_date);
    return 0;
  }
  // In the system clock's 100-ns units, which hold every readable date (nanoseconds would not).
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const Ticks installed = std::chrono::seconds(info_->install_date);
  const auto now = std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
  if (now > installed) {
    const auto days = static_cast<std::int32_t>(std::chrono::floor<std::chrono::days>(now - installed).count());
    LOG_DEBUG("days_since_install={}", days);
    return days;
  }
  LOG_ERROR("install_date > now");
  LOG_DEBUG("app not installed");
  return 0;
}

std::string AppInfoHolder::GetInstalledVersion() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  if (!info_) {
    LOG_DEBUG("app not installed");
    return {};
  }
  if (info_->version.empty()) LOG_ERROR("no version");
  return info_->version;
}

}  // namespace InstallerKernel
