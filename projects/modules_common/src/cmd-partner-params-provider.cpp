#include "modules_common/cmd-partner-params-provider.h"

#include <nlohmann/json.hpp>

#include <exception>

#include "crypt-helper/base64.h"
#include "logging/logging.h"

namespace ModulesCommon {
namespace {

// The option's object as text pairs; a value that is not a string keeps its compact JSON form.
PartnerParams DecodeParams(const std::string& partner_params) {
  PartnerParams params;
  const auto document = nlohmann::json::parse(Base64Decode(partner_params));
  // key() throws for an array or a scalar; null has no members.
  for (auto it = document.begin(); it != document.end(); ++it) {
    params[it.key()] = it->is_string() ? it->get<std::string>() : it->dump();
  }
  return params;
}

}  // namespace

CmdPartnerParamsProvider::CmdPartnerParamsProvider(const std::string& partner_params, const std::string& install_id) {
  LOG_DEBUG("");
  PartnerParams params;
  if (partner_params.empty()) {
    LOG_ERROR("no partner params");
  } else {
    try {
      params = DecodeParams(partner_params);
    } catch (const std::exception& e) {
      LOG_ERROR("failed to get params. error={}", e.what());
    }
  }
  AddMissingDefaults(params);
  params["mkey2"] = install_id;
  params_ = std::move(params);  // not shared yet
  BasePartnerParamsProvider::SaveParams();
}

void CmdPartnerParamsProvider::SetParams(const PartnerParams&) { LOG_ERROR("forbidden"); }

void CmdPartnerParamsProvider::SaveParams() { LOG_ERROR("forbidden"); }

}  // namespace ModulesCommon
