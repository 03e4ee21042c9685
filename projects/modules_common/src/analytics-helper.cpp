#include "modules_common/analytics-helper.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>

#include "brand/dev-mode.h"
#include "brand/folders.h"
#include "brand/names.h"
#include "brand/verify-peer.h"
#include "common_helpers/text.h"
#include "common_helpers/version.h"
#include "filesystem_helper/reparse-points.h"
#include "installer-kernel/app-info-holder.h"
#include "logging/logging.h"
#include "modules_common/unique-user-id.h"
#include "system_helper/os-version-info.h"
#include "system_helper/system-info.h"
#include "wmi/hardware-identity.h"

namespace ModulesCommon::AnalyticsHelper {

namespace {

constexpr const wchar_t* kFailedToRead = L"FAILED TO READ";

// Mixed into the check sum of every unsent-event file; writer and reader must agree on it.
constexpr const char* kEventHashSalt = "5c9e2f47-a0d1-4b83-9e6c-27f4d8b1a305";

// 32-bit FNV-1a over the text's UTF-16LE bytes, as the text would lie in memory on Windows.
std::uint32_t HashUtf16Le(const std::wstring& text) {
  std::uint32_t hash = 2166136261u;
  const auto add_unit = [&hash](std::uint16_t unit) {
    for (const std::uint8_t byte : {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)}) {
      hash ^= byte;
      hash *= 16777619u;
    }
  };
  for (const wchar_t ch : text) {
    const auto code = static_cast<std::uint32_t>(ch);
    if (code > 0xFFFF) {
      const auto rest = code - 0x10000;
      add_unit(static_cast<std::uint16_t>(0xD800 + (rest >> 10)));
      add_unit(static_cast<std::uint16_t>(0xDC00 + (rest & 0x3FF)));
    } else {
      add_unit(static_cast<std::uint16_t>(code));
    }
  }
  return hash;
}

}  // namespace

nlohmann::json GetCommonEventInfoParams() {
  LOG_DEBUG("");
  return {{"EventVersion", 1}, {"ProductId", "gw"}};
}

nlohmann::json GetCommonEventDataParams(const KernelInfo& info) {
  LOG_DEBUG("");
  const SystemHelper::OsVersionInfo os_version;

  // Each query runs on a thread of its own that this one waits for.
  nlohmann::json data;
  data["PhysicalMAC"] = WStringToString(GetMacAdress(kFailedToRead));
  data["MachineId"] = UniqueUserId::Get();
  data["MotherboardID"] = WStringToString(GetBaseBoardSerialNumber(kFailedToRead));
  data["BaseboardProduct"] = WStringToString(GetBaseBoardProduct(kFailedToRead));
  data["OsBit"] = fmt::format("{}bit", 32 + (SystemHelper::SystemInfo::IsWow64() ? 32 : 0));
  data["OsVersion"] = WStringToString(os_version.GetOsName());
  data["OsBuild"] = os_version.version_info.dwBuildNumber;
  data["ProductVersion"] = ParseVersionParts(kBuildVersionText).ToString();
  data["Platform"] = info.deploy_platform;
  data["InstallId"] = info.install_id;

  const InstallerKernel::AppInfoHolder app_info;
  if (auto install_date = app_info.GetIsoExtendedInstallDate(); !install_date.empty()) {
    data["InstallDate"] = std::move(install_date);
  }
  return data;
}

nlohmann::json GetCommonEventParams(const KernelInfo& info) {
  LOG_DEBUG("");
  nlohmann::json params;
  try {
    params["EventInfo"] = GetCommonEventInfoParams();
    params["Data"] = GetCommonEventDataParams(info);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to get common event params. error={}", error.what());
  }
  return params;
}

std::string GetWinId() {
  static std::mutex mutex;
  static std::optional<std::string> win_id;
  std::lock_guard lock(mutex);
  if (!win_id) {
    LOG_DEBUG("");
    // The names keep their two trailing NULs, and so does the hashed text.
    const auto text = fmt::format(L"pc:{};user:{}", SystemHelper::SystemInfo::GetPcName(),
                                  SystemHelper::SystemInfo::GetPcUserName());
    win_id = fmt::format("{:x}", HashUtf16Le(text));
  }
  return *win_id;
}

std::shared_ptr<Analytics::IKernel> CreateKernel(const KernelInfo& info) {
  LOG_DEBUG("");
  const auto statistics_dir = GetProgramDataDir() / "statistics";
  Analytics::KernelParams params;
  params.web_service_url = info.web_service_url;
  params.auth = info.auth;
  params.common_event_params = GetCommonEventParams(info);
  params.events_queue_limit = 128;
  params.save_sent_events = IsDevMode();
  params.sent_events_dir_path = statistics_dir / "sent-events";
  params.unsent_events_dir_path = statistics_dir / "unsent-events";
  params.verify_peer = IsVerifyPeer();
  params.user_agent = GetUserAgent();
  params.event_hash_salt = kEventHashSalt;
  params.unsent_event_file_size_limit = 1048576;
  params.filesystem_events_processing_period = 5;
  params.memory_events_processing_period = 15;
  params.events_batch_size = 10;
  params.event_max_age = std::int64_t{604800};
  // The event folders' parent, below the data folder the start secured: the kernel makes its
  // folders there and nothing above them, so once an uninstall removed the data folder the events
  // that cannot be sent are dropped rather than stored where the product was.
  FilesystemHelper::MakeFolderWithoutLinks(statistics_dir, GetProgramDataDir());
  // A link planted at the statistics folders gives way to a real folder; the kernel refuses the rest.
  for (const auto& dir : {params.unsent_events_dir_path, params.sent_events_dir_path}) {
    if (FilesystemHelper::FindReparsePointAtOrAbove(dir)) FilesystemHelper::MakeFolderWithoutLinks(dir, GetProgramDataDir());
  }
  return std::make_shared<Analytics::Kernel>(params);
}

}  // namespace ModulesCommon::AnalyticsHelper
