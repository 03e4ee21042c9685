/*
 * Builds the update configuration the installer acts on. The constructor either decodes a base64
 * answer handed in by the caller, or posts a request to each feature-flags host in turn.
 * ParseUpdateInfo then turns the answer's "configuration" string into an UpdateConfiguration and
 * fills the version into every component address. If either path throws and a required version was
 * given, three fixed components under the builds download address take the server's place; without
 * a required version the error propagates. FindComponentInfo later picks a component by id and by
 * the machine's platform.
 */
#include "installer-kernel/update-info.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "brand/builds-download-url.h"
#include "common_helpers/text.h"
#include "crypt-helper/base64.h"
#include "installer-kernel/web-requests.h"
#include "localization/system-language.h"
#include "logging/logging.h"
#include "modules_common/geoip.h"
#include "modules_common/unique-user-id.h"
#include "system_helper/system-info.h"

namespace InstallerKernel {
namespace {

// "{}" in a component's address stands for the version.
std::string FormatComponentUrl(const std::string& pattern, const std::string& version) {
  return fmt::format(fmt::runtime(pattern), version);
}

// An error text of ours quotes an answer already cut to kLoggedTextBytes, with the transfer
// error's fields after it: cutting it to that size again would drop the answer's real size and
// those fields. Texts that quote an answer uncut (the JSON library's errors) stay bounded.
std::string ErrorForLog(const std::exception& e) { return CutText(e.what(), 2 * kLoggedTextBytes); }

std::string UpperCase(std::string text) {
  // Each byte goes through unsigned char so std::toupper never gets a negative argument for bytes
  // above 127; "en" becomes "EN".
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// geo, osLanguage and machineId are looked up again on every call, and
// RetrieveAllServerComponentsInfo calls this once per host.
nlohmann::json MakeUpdateRequestBody(const UpdateInfoInitParams& params) {
  nlohmann::json body = {
      {"platform", params.deploy_platform},
      {"geo", ModulesCommon::GeoIp::Get()},
      {"osLanguage", UpperCase(WStringToString(SystemHelper::SystemInfo::GetSystemLanguageCode()))},
      {"machineId", ModulesCommon::UniqueUserId::Get()},
  };
  if (params.installer_version) body["installerVersion"] = *params.installer_version;
  if (params.installed_version) body["installedVersion"] = *params.installed_version;
  // A negative day count is clamped to 0 before the unsigned cast, so -3 is sent as 0 rather than
  // a wrapped value near four billion.
  if (params.days_since_install) body["age"] = static_cast<unsigned>(std::max(0, *params.days_since_install));
  if (params.product_name) body["productName"] = *params.product_name;
  if (params.install_id) body["installId"] = *params.install_id;
  return body;
}

// The installer is offered only as x86 and the application for both platforms, matching
// FindComponentInfo, which always looks for the installer as x86. An example address is
// "<base>/11.0.1/x64/application.zip".
std::vector<ComponentInfo> MakeFallbackComponents(const std::string& required_version) {
  const auto base = BuildsDownloadUrl::Get();
  return {
      {"installer", fmt::format("{}/{}/win32/installer.exe", base, required_version), "x86"},
      {"application", fmt::format("{}/{}/win32/application.zip", base, required_version), "x86"},
      {"application", fmt::format("{}/{}/x64/application.zip", base, required_version), "x64"},
  };
}

nlohmann::json OptionalToJson(const std::optional<std::string>& value) {
  // An unset value becomes JSON null, so the logged init params always show all four keys.
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

void to_json(nlohmann::json& json, const ComponentInfo& component) {
  json = {{"id", component.id}, {"url", component.url}, {"platform", component.platform}};
}

void from_json(const nlohmann::json& json, ComponentInfo& component) {
  component.id = json.at("id").get<std::string>();
  component.url = json.at("url").get<std::string>();
  component.platform = json.at("platform").get<std::string>();
}

void to_json(nlohmann::json& json, const UpdateConfiguration& configuration) {
  json = {{"revision", configuration.revision},
          {"version", configuration.version},
          {"force", configuration.force},
          {"components", configuration.components}};
}

void from_json(const nlohmann::json& json, UpdateConfiguration& configuration) {
  const auto& revision = json.at("revision");
  // get<int> alone would also accept a boolean; this check rejects true and false. A float such as
  // 4.7 still passes and truncates to 4. The error has the library's own type_error kind, so
  // callers catch a single exception type.
  if (!revision.is_number()) throw nlohmann::json::type_error::create(302, "revision is not a number", &revision);
  configuration.revision = revision.get<int>();
  configuration.version = json.at("version").get<std::string>();
  // A missing "force" means true, but a "force" that is present and not a boolean throws.
  configuration.force = json.contains("force") ? json.at("force").get<bool>() : true;
  configuration.components = json.at("components").get<std::vector<ComponentInfo>>();
}

void to_json(nlohmann::json& json, const UpdateInfoInitParams& params) {
  json = {{"deploy_platform", params.deploy_platform},
          {"required_version", OptionalToJson(params.required_version)},
          {"installed_version", OptionalToJson(params.installed_version)},
          {"update_service_info", OptionalToJson(params.update_service_info)}};
}

UpdateInfo::UpdateInfo(const UpdateInfoInitParams& params) {
  LOG_DEBUG("init_params={}", nlohmann::json(params).dump());
  // An empty string tells ParseUpdateInfo to keep the server's version.
  const std::string required_version = params.required_version.value_or("");
  try {
    if (params.update_service_info) {
      ParseUpdateInfo(Base64Decode(*params.update_service_info), required_version);
    } else {
      RetrieveAllServerComponentsInfo(params);
    }
  } catch (const std::exception& e) {
    LOG_ERROR("failed to init update info. error={}", ErrorForLog(e));
    // With no required version there is nothing to fall back on, so the original exception leaves
    // the constructor.
    if (!params.required_version) throw;
    LOG_DEBUG("required_version is set. creating components");
    configuration_.revision = 1;
    configuration_.version = *params.required_version;
    configuration_.force = false;
    // ParseUpdateInfo assigns configuration_ only after its last throwing step, so at this point
    // configuration_ still holds its initial value and the fallback is appended to it.
    auto fallback = MakeFallbackComponents(*params.required_version);
    configuration_.components.insert(configuration_.components.end(), fallback.begin(), fallback.end());
  }
}

std::string UpdateInfo::GetVersion() const {
  LOG_DEBUG("");
  return configuration_.version;
}

std::optional<ComponentInfo> UpdateInfo::FindComponentInfo(ComponentType type) const {
  LOG_DEBUG("component_type={}", type);
  const auto id = ConvertComponentTypeToId(type);
  auto platform = GetOsPlatform();
  LOG_DEBUG("os_platform={}", platform);
  // The installer is looked up as x86 on every machine; the application follows GetOsPlatform.
  if (type == ComponentType::Installer) {
    LOG_DEBUG("component_type is Installer. switching platform to x86");
    platform = "x86";
  }
  const auto& components = configuration_.components;
  // If several entries share an id and platform, the first in server order is returned.
  const auto found = std::find_if(components.begin(), components.end(), [&](const ComponentInfo& component) {
    return component.id == id && component.platform == platform;
  });
  if (found == components.end()) {
    LOG_ERROR("component not found. component_type={}", type);
    return std::nullopt;
  }
  return *found;
}

void UpdateInfo::RetrieveAllServerComponentsInfo(const UpdateInfoInitParams& params) {
  LOG_DEBUG("");
  const std::string required_version = params.required_version.value_or("");
  try {
    // The hosts are tried in order. The first host that answers ends the loop, even if its answer
    // then fails to parse: that exception propagates and the remaining hosts are not tried.
    const auto base_urls = GetFeatureFlagsBaseUrls();
    std::string failure = "no feature flags address";
    for (const auto& base_url : base_urls) {
      const auto url = fmt::format("{}/api/update/GW", base_url);
      const auto body = MakeUpdateRequestBody(params).dump();
      LOG_DEBUG("url={}. body={}", url, body);
      const auto response = Post(url, {{"Content-Type", "application/json"}}, body);
      if (IsAnswered(response)) {
        LOG_DEBUG("response={}", CutText(response.text));
        ParseUpdateInfo(response.text, required_version);
        return;
      }
      // Only the last host's failure is kept for the final exception; earlier ones reach the log
      // only.
      failure = "failed to get update info from web. " + DescribeResponseFailure(response);
      LOG_ERROR("{}", failure);
    }
    // This is also the path for an empty host list, with the initial "no feature flags address"
    // text.
    throw std::runtime_error(failure);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to get update info. error={}", ErrorForLog(e));
    // Rethrown so the constructor decides whether the required version allows a fallback.
    throw;
  }
}

void UpdateInfo::ParseUpdateInfo(const std::string& answer, const std::string& required_version) {
  LOG_DEBUG("json_data={}. required_version={}", CutText(answer), required_version);
  const auto json = nlohmann::json::parse(answer);
  // The answer must be an object that holds "configuration".
  if (!json.is_object() || !json.contains("configuration")) {
    LOG_CRITICAL("no configuration");
    throw std::runtime_error("no configuration");
  }
  // "configuration" holds JSON inside a string, so it is parsed a second time. A value that is not
  // a string throws type_error.
  auto configuration = nlohmann::json::parse(json.at("configuration").get<std::string>()).get<UpdateConfiguration>();
  // The override comes before the addresses are formatted, so the addresses carry the required
  // version, not the server's.
  if (!required_version.empty()) configuration.version = required_version;
  for (auto& component : configuration.components) {
    component.url = FormatComponentUrl(component.url, configuration.version);
  }
  LOG_DEBUG("update_data={}", nlohmann::json(configuration).dump(2));
  configuration_ = std::move(configuration);
}

std::string GetOsPlatform() {
  LOG_DEBUG("");
  // When IsWow64 reports true, the machine counts as x64; otherwise it counts as x86.
  return SystemHelper::SystemInfo::IsWow64() ? "x64" : "x86";
}

}  // namespace InstallerKernel
