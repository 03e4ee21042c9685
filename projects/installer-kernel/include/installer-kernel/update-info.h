#pragma once
// Which product version to install and where its components lie: from the command line's
// "update-service-info", else from the feature-flags service, else from the build host's fixed
// patterns for the required version.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "installer-kernel/component-type.h"

namespace InstallerKernel {

struct ComponentInfo {
  std::string id;        // "installer" or "application"
  std::string url;       // download address
  std::string platform;  // "x86" or "x64"
};
void to_json(nlohmann::json& json, const ComponentInfo& component);
// Every member must be present and a text; otherwise the JSON library's exception.
void from_json(const nlohmann::json& json, ComponentInfo& component);

struct UpdateConfiguration {
  int revision = 0;
  std::string version;
  bool force = true;
  std::vector<ComponentInfo> components;
};
void to_json(nlohmann::json& json, const UpdateConfiguration& configuration);
// "revision", "version" and "components" must be present and of their kind; "force" reads as
// true when absent. Otherwise the JSON library's exception.
void from_json(const nlohmann::json& json, UpdateConfiguration& configuration);

struct UpdateInfoInitParams {
  std::string deploy_platform;
  std::optional<std::string> installer_version;
  std::optional<std::string> required_version;
  std::optional<std::string> installed_version;
  std::optional<std::string> update_service_info;  // Base64 of an update answer
  std::optional<int> days_since_install;
  std::optional<std::string> product_name;
  std::optional<std::string> install_id;
};
// The log form: "deploy_platform", "required_version", "installed_version", "update_service_info".
void to_json(nlohmann::json& json, const UpdateInfoInitParams& params);

class UpdateInfo {
 public:
  // Throws the failure of the last source when none gives a configuration and no required
  // version is set; with one, the build host's fallback components are used.
  explicit UpdateInfo(const UpdateInfoInitParams& params);

  std::string GetVersion() const;
  // The first component of that kind for this machine ("x64" or "x86" application, always the
  // "x86" installer); empty when there is none.
  std::optional<ComponentInfo> FindComponentInfo(ComponentType type) const;

 private:
  // The update request, address by address; replaces the configuration or throws.
  void RetrieveAllServerComponentsInfo(const UpdateInfoInitParams& params);
  // Reads an update answer; the configuration changes only when all of it could be read.
  void ParseUpdateInfo(const std::string& answer, const std::string& required_version);

  UpdateConfiguration configuration_;
};

// "x64" on 64-bit Windows (this 32-bit program under WOW64), else "x86".
std::string GetOsPlatform();

}  // namespace InstallerKernel
