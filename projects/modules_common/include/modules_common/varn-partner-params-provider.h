#pragma once
// Partner parameters carried over from the older Varn product: its per-user registry value
// "URLParams2" (a query string), completed with the migration rows, written to the store at once.
#include <nlohmann/json.hpp>

#include <string>

#include "modules_common/base-partner-params-provider.h"

namespace ModulesCommon {

class VarnPartnerParamsProvider : public BasePartnerParamsProvider {
 public:
  // `registry_data` is the older product's registry record; only "product"."URLParams2" is read.
  // Never throws for bad input.
  VarnPartnerParamsProvider(const nlohmann::json& registry_data, const std::string& installation_id);

  // Pairs "key=value" joined by "&"; nothing is decoded or trimmed, a later key wins, and a
  // piece without exactly one "=" is dropped.
  static PartnerParams ParseParams(const std::string& query_string);

  // The map is final: both refuse with an error line.
  void SetParams(const PartnerParams& params) override;
  void SaveParams() override;
};

}  // namespace ModulesCommon
