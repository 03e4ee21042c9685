#pragma once
// Partner parameters: the text pairs that tell who brought the user. Every reader and writer goes
// through IPartnerParamsProvider; BasePartnerParamsProvider holds the map and writes the store
// file "current-partner-params".
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace ModulesCommon {

// UTF-8 key to UTF-8 value, in byte order of the keys.
using PartnerParams = std::map<std::string, std::string>;

class IPartnerParamsProvider {
 public:
  virtual ~IPartnerParamsProvider() = default;
  // A copy of the current map.
  virtual PartnerParams GetParams() = 0;
  // Replaces the whole map; the store is not written.
  virtual void SetParams(const PartnerParams& params) = 0;
  // Writes the map to the store file.
  virtual void SaveParams() = 0;
};

class BasePartnerParamsProvider : public IPartnerParamsProvider {
 public:
  BasePartnerParamsProvider();

  PartnerParams GetParams() override;
  void SetParams(const PartnerParams& params) override;
  // Write failures are logged and leave the old file; throws only when the common data folder
  // cannot be determined.
  void SaveParams() override;

  // <common application data>\<company>\<product>\settings\current-partner-params
  static std::filesystem::path GetParamsFilePath();
  // The six rows every provider completes its map with.
  static PartnerParams GetDefaultParams();
  // Adds each default row whose key `params` lacks; present keys keep their value, even empty.
  static void AddMissingDefaults(PartnerParams& params);

 protected:
  std::mutex mutex_;
  PartnerParams params_;
};

}  // namespace ModulesCommon
