#pragma once
// Partner parameters answered by the maker's partner-tracking service for this download,
// completed with the defaults and the install id as "mkey2", written to the store at once.
#include <filesystem>
#include <optional>
#include <string>

#include "modules_common/base-partner-params-provider.h"

namespace ModulesCommon {

class WebPartnerParamsProvider : public BasePartnerParamsProvider {
 public:
  // Sends "<base_url>/gw?downloadedDate=<time of the running executable>" and returns when it
  // has ended. Throws only when the executable's path or the store's folder is unknown.
  WebPartnerParamsProvider(const std::string& base_url, const std::string& install_id);

  // The parameters when the service answered 200 with usable JSON.
  static std::optional<PartnerParams> Query(const std::string& full_url);

  // Last-write time of the running executable in UTC: the preferred form, else the fallback.
  static std::optional<std::string> GetCurrentExecutableCreationTime();
  // "2024-05-06T07:08:09.1234567Z" (seven fraction digits).
  static std::optional<std::string> GetChronoExecutableCreationISOTime(const std::filesystem::path& path);
  // "2024-05-06T07:08:09.123Z" (milliseconds).
  static std::optional<std::string> GetWinApiExecutableCreationISOTime(const std::filesystem::path& path);

  // The map is final: both refuse with an error line.
  void SetParams(const PartnerParams& params) override;
  void SaveParams() override;
};

}  // namespace ModulesCommon
