#pragma once
// Option values as a user or a partner's page could give them: blanks, an option inside a value,
// quotes, backslashes before a quote and at the end, Latin-1 and characters beyond it.
#include <ostream>
#include <string>
#include <vector>

namespace Scenarios {

struct GivenValue {
  const char* name;
  std::string install_id;       // given as --install-id=<this>, one argument
  std::string deploy_platform;  // given as --deploy-platform=<this> unless empty
  friend void PrintTo(const GivenValue& row, std::ostream* out) { *out << row.name; }
};

inline const std::vector<GivenValue>& GivenValues() {
  static const std::vector<GivenValue> rows = {
      {"Blanks", "my id", ""},
      {"AnOptionInside", "x --deploy-platform=injected", ""},
      {"Quotes", "say \"hi\"", ""},
      {"BackslashesBeforeAQuote", "a\\\\\"b\\", ""},
      {"TrailingBackslashes", "c:\\ids dir\\\\", ""},
      {"Latin1", "\xC3\x9Cn\xC3\xAF", "q\xC3\xA4"},
      {"BeyondLatin1", "\xD0\xB8\xD0\xB4-\xF0\x9F\x98\x80", "\xCE\xB2\xCE\xB5\xCF\x84\xCE\xB1"},
  };
  return rows;
}

// --silent, the install id, then the deploy platform when the row has one.
inline std::vector<std::string> GivenArguments(const GivenValue& row) {
  std::vector<std::string> arguments = {"--silent", "--install-id=" + row.install_id};
  if (!row.deploy_platform.empty()) arguments.push_back("--deploy-platform=" + row.deploy_platform);
  return arguments;
}

}  // namespace Scenarios
