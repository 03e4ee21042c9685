/*
 * Builds the partner-parameter map once, in the constructor, from the query string at
 * product.URLParams2 in the registry JSON, then persists it through the base class. The key
 * hostbrowser is renamed HostBrowser with an upper-cased value. The migration rows fill only keys
 * that are still missing, mkey2 takes the installation id unless the query set it, and the
 * defaults are added last. After construction, this class's SetParams and SaveParams only log a
 * refusal.
 */
#include "modules_common/varn-partner-params-provider.h"

#include <boost/algorithm/string/split.hpp>

#include <cctype>
#include <vector>

#include "logging/logging.h"

namespace ModulesCommon {
namespace {

// Rows that mark parameters carried over from the older product when it did not have them.
const PartnerParams& MigrationParams() {
  static const PartnerParams rows = {
      {"cmp", "MIG_EMP"},   {"gclid", "MIG_EMP"}, {"key1", "MIG_EMP"},     {"key2", "MIG_EMP"},
      {"mkey1", "MIG_EMP"}, {"mkey4", "MIG_EMP"}, {"mkey5", "MIG_EMP"},    {"software", "gearwise"},
      {"src", "MIG_EMP"},   {"uid", "MIG_EMP"},   {"visitorid", "MIG_EMP"},
  };
  return rows;
}

}  // namespace

VarnPartnerParamsProvider::VarnPartnerParamsProvider(const nlohmann::json& registry_data,
                                                     const std::string& installation_id) {
  LOG_DEBUG("");
  if (installation_id.empty()) LOG_ERROR("installation_id is empty");

  PartnerParams params;
  if (registry_data.is_object()) {
    const auto product = registry_data.find("product");
    if (product != registry_data.end() && product->is_object()) {
      const auto url_params = product->find("URLParams2");
      if (url_params != product->end() && url_params->is_string()) params = ParseParams(url_params->get<std::string>());
    }
  }

  // For example, hostbrowser=chrome becomes HostBrowser=CHROME, and the lower-case key is removed.
  if (auto browser = params.find("hostbrowser"); browser != params.end()) {
    std::string value = browser->second;
    params.erase(browser);
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    params["HostBrowser"] = value;
  }
  // emplace never overwrites, so a value read from URLParams2 wins over the migration marker for
  // the same key.
  for (const auto& [key, value] : MigrationParams()) params.emplace(key, value);
  params.emplace("mkey2", installation_id);
  AddMissingDefaults(params);

  params_ = std::move(params);  // not shared yet
  // The qualified call reaches the base implementation, because this class's own SaveParams only
  // logs.
  BasePartnerParamsProvider::SaveParams();
}

PartnerParams VarnPartnerParamsProvider::ParseParams(const std::string& query_string) {
  LOG_DEBUG("query_string={}", query_string);
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, query_string, [](char c) { return c == '&'; });
  PartnerParams params;
  for (const auto& piece : pieces) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, piece, [](char c) { return c == '='; });
    // Pieces without exactly one '=' are dropped: "a=1&b&c=2=3" gives only a=1. An empty query
    // yields one empty piece and no pairs. A repeated key keeps its last value.
    if (parts.size() == 2) params[parts[0]] = parts[1];
  }
  return params;
}

void VarnPartnerParamsProvider::SetParams(const PartnerParams&) { LOG_ERROR("forbidden"); }

void VarnPartnerParamsProvider::SaveParams() { LOG_ERROR("forbidden"); }

}  // namespace ModulesCommon
