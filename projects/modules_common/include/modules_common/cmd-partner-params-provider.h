#pragma once
// Partner parameters from the command-line option "partner-params" (a JSON object in Base64),
// completed with the defaults and the install id as "mkey2", written to the store at once.
#include <string>

#include "modules_common/base-partner-params-provider.h"

namespace ModulesCommon {

class CmdPartnerParamsProvider : public BasePartnerParamsProvider {
 public:
  // Never throws for bad input: an unusable option leaves the completed defaults.
  CmdPartnerParamsProvider(const std::string& partner_params, const std::string& install_id);

  // The map is final: both refuse with an error line.
  void SetParams(const PartnerParams& params) override;
  void SaveParams() override;
};

}  // namespace ModulesCommon
