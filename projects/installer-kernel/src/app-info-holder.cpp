/*
 * Keeps the app's install record, an encrypted file under the program data folder that the
 * constructor reads once. The record lands in one of three mutex-guarded states: a valid record in
 * info_, a record marked as being uninstalled in uninstall_started_, or neither, with
 * read_failure_ set when the file or a folder could not be checked. Set, MarkUninstallStarted,
 * KeepUninstallStarted and DeleteRecord change the file and the in-memory state together. The
 * other getters answer from info_ alone, so a record marked for uninstall counts as not installed.
 */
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

// The single key under which the whole AppInfo is stored in the record file.
constexpr const char* kAppInfoKey = "app-info";

// Key and IV are build-time settings (GW_APP_INFO_KEY, GW_APP_INFO_IV); they are never logged.
SettingsHelper::Storage OpenStore(const std::filesystem::path& path) {
  SettingsHelper::StorageOptions options;
  options.save_on_change = true;
  options.encryption = SettingsHelper::StorageOptions::Encryption{GW_APP_INFO_KEY, GW_APP_INFO_IV};
  return SettingsHelper::Storage(path, options);
}

// A folder of the record: there, not there, or not known (its attributes could not be read).
MachineRead<bool> ProbeFolder(const std::wstring& path) {
  // A failed attribute read keeps its error code; MachineRead then tells absent from unreadable,
  // which IsValid handles differently.
  if (winhost::GetFileAttributesW(path) != winhost::INVALID_FILE_ATTRIBUTES) return MachineRead<bool>::Present(true);
  return MachineRead<bool>::Failed(winhost::GetLastError(), "install_dir");
}

}  // namespace

std::filesystem::path AppInfoHolder::RecordPath() { return GetProgramDataDir() / "app-info"; }

// The order matters: a marked record wins before any validity check. A valid one goes to info_.
// Otherwise the file is deleted only when nothing was unreadable. Any exception is logged and
// leaves all three states empty.
AppInfoHolder::AppInfoHolder() {
  LOG_DEBUG("");
  try {
    const auto path = RecordPath();
    std::optional<AppInfo> loaded;
    // A file that could not be read (denied, in use, an I/O error) proves nothing against the record.
    std::optional<MachineReadFailure> failure;
    {
      auto store = OpenStore(path);  // released without writing: nothing is set
      loaded = store.Value<AppInfo>(kAppInfoKey);
      // A read error that counts as absence is treated as no record rather than as a failure.
      if (store.IsUnreadable() && !MeansAbsent(store.ReadError())) {
        failure = MachineReadFailure{kAppInfoKey, store.ReadError()};
      }
    }
    // Its folders may be gone already: the record stays until the rest of the removal is done.
    if (loaded && loaded->uninstall_started) {
      uninstall_started_ = std::move(loaded);
      LOG_INFO("uninstall started before. app_info={}", uninstall_started_);
      return;
    }
    // IsValid may set failure here when a folder could not be probed, which keeps the file below.
    if (loaded && IsValid(*loaded, failure)) {
      info_ = std::move(loaded);
      LOG_DEBUG("app_info={}", info_);
      return;
    }
    // A file or folder that merely could not be checked must not cost the user the record.
    if (!failure) {
      std::error_code ignored;
      // The error_code overload keeps a failed removal from throwing out of the constructor.
      std::filesystem::remove(path, ignored);
    }
    read_failure_ = std::move(failure);
    LOG_DEBUG("app info not found");
  } catch (const std::exception& error) {
    LOG_ERROR("failed to create json serializer. error={}", error.what());
  }
}

bool AppInfoHolder::IsValid(const AppInfo& info) const {
  std::optional<MachineReadFailure> failure;
  return IsValid(info, failure);
}

// Fields are checked in order and the first empty one fails. Then the install folder and its
// version folder are probed; for install_dir "C:\X" and version "1.2" these are "C:\X" and
// "C:\X\1.2". A missing folder only returns false, but an unreadable one also fills failure.
bool AppInfoHolder::IsValid(const AppInfo& info, std::optional<MachineReadFailure>& failure) const {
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
  for (const auto& [folder, missing] : {std::pair{info.install_dir, "install_dir doesn't exist"},
                                        std::pair{version_dir, "app_version_install_dir doesn't exist"}}) {
    const auto found = ProbeFolder(folder);
    if (found.IsAbsent()) {
      LOG_ERROR("{}", missing);
      return false;
    }
    if (found.IsUnreadable()) {
      LOG_ERROR("install_dir can't be checked. error={}", found.Failure().code);
      failure = found.Failure();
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

// Memory is updated before the write, so if saving throws, info_ already holds the new value and
// the uninstall mark is cleared.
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

// Repeat calls return true. The record moves from info_ to uninstall_started_ only after the
// marked copy is saved; on any failure both stay as they were.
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

// False when nothing is marked. A file that still exists is left untouched; only a missing one is
// written again from the marked copy.
bool AppInfoHolder::KeepUninstallStarted() {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  if (!uninstall_started_) return false;
  std::error_code error;
  if (std::filesystem::exists(RecordPath(), error)) return true;
  try {
    if (OpenStore(RecordPath()).Set(kAppInfoKey, *uninstall_started_)) return true;
  } catch (const std::exception& failure) {
    LOG_ERROR("failed to open app info. error={}", failure.what());
  }
  LOG_ERROR("failed to write the marked app info again");
  return false;
}

// A file or path that is not found counts as deleted. The in-memory record is cleared even when
// deletion fails.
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

// True only when the constructor met an unreadable file or folder.
bool AppInfoHolder::IsUndecided() const { return ReadFailure().has_value(); }

std::optional<MachineReadFailure> AppInfoHolder::ReadFailure() const {
  std::lock_guard lock(mutex_);
  return read_failure_;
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
  // With no record, "prod" is the platform reported.
  return info_ ? info_->deploy_platform : "prod";
}

std::string AppInfoHolder::GetIsoExtendedInstallDate() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  // install_date is in seconds since 1970, so 86400 gives "1970-01-02T00:00:00". No record or an
  // unreadable date gives an empty string.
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
    // Whole days are rounded down, so 36 hours since install gives 1. An install date at or after
    // now gives 0.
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
  // An empty version is only logged and is returned as it is.
  if (info_->version.empty()) LOG_ERROR("no version");
  return info_->version;
}

}  // namespace InstallerKernel
