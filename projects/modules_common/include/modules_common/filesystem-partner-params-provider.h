#pragma once
// The partner parameters of the store file (or of another file in its format), completed with
// the defaults.
#include <optional>
#include <string>

#include "modules_common/base-partner-params-provider.h"

namespace ModulesCommon {

// Another program's partner parameters file as read through its own handle: its text, or
// nothing when it was missing.
struct ParamsFileText {
  std::optional<std::string> text;
};

class FilesystemPartnerParamsProvider : public BasePartnerParamsProvider {
 public:
  // Reads the own store, or takes `other_file` in its place when given (never both): what was
  // read of it, never looked up again. Throws only when the common data folder cannot be
  // determined.
  explicit FilesystemPartnerParamsProvider(const std::optional<ParamsFileText>& other_file = std::nullopt);

  // Refused (logged) when the own store could not be checked: what it holds was never read.
  void SaveParams() override;

 private:
  void LoadOwnStore();
  bool store_unread_ = false;
  // All or nothing: one value that is not a string makes the whole text unusable.
  void Parse(const std::string& text);
};

}  // namespace ModulesCommon
