/*
 * Turns a host dump's process list into entries of name, path and account, so programs can be
 * compared between runs. For each program name, ProgramDifferences compares the sorted accounts
 * left by the faulted run with the undisturbed ones. A program running under an account it did not
 * have before is always a difference. A program running less is a difference only when no message
 * above debug level in the log says it was not started and why.
 */
#include "running-programs.h"

#include <algorithm>
#include <map>
#include <regex>

#include "scenarios/faulted-runs.h"
#include "winhost/host-root.h"

namespace FaultSweep {
namespace {

using nlohmann::json;

bool ContainsNoCase(const std::string& text, const std::string& part) {
  // Each pair of bytes is compared after std::tolower, so "App" matches "APPLICATION".
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](unsigned char a, unsigned char b) {
           return std::tolower(a) == std::tolower(b);
         }) != text.end();
}

// Per program name, the accounts of its processes, sorted (a multiset).
std::map<std::string, std::vector<std::string>> Accounts(const json& programs) {
  std::map<std::string, std::vector<std::string>> accounts;
  // A process without "name" is listed under "", and one without "as" is listed under "".
  for (const auto& program : programs) accounts[program.value("name", "")].push_back(program.value("as", ""));
  for (auto& [name, list] : accounts) std::sort(list.begin(), list.end());
  return accounts;
}

std::string Listed(const std::vector<std::string>& accounts) {
  std::string text;
  for (const auto& account : accounts) text += (text.empty() ? "" : ", ") + account;
  return text.empty() ? "none" : text;
}

// A message that says the program was not started, and after it why: "... not started again:
// no desktop shell ...", "failed to start the application ... error=...".
bool SaysNotStarted(const std::string& name, const std::string& log) {
  // A not-started phrase must be followed, with no ':' or '=' in between, by a colon or "error="
  // and then a non-space character. So "not started again: no desktop shell" matches, while "not
  // started" with no reason does not.
  static const std::regex not_started(
      R"((not (be )?started|failed to start|can't start|cannot start|could not start)[^:=]*(:|error=)\s*\S)",
      std::regex::icase);
  const auto messages = Scenarios::MessagesAboveDebug(log);
  return std::any_of(messages.begin(), messages.end(), [&](const std::string& message) {
    // The message must name the program, or say "application", in any case.
    const bool names = ContainsNoCase(message, name) || ContainsNoCase(message, "application");
    return names && std::regex_search(message, not_started);
  });
}

}  // namespace

json RunningPrograms(const json& dump) {
  json programs = json::array();
  const std::string root = winhost::HostRoot().string();
  for (const auto& process : dump.value("processes", json::array())) {
    std::string path = process.value("path", "");
    // A path under this worker's host root is rewritten to start with <root>, so paths do not
    // depend on which worker ran. A process with no "elevated" field counts as elevated.
    if (path.rfind(root, 0) == 0) path = "<root>" + path.substr(root.size());
    programs.push_back({{"name", process.value("name", "")},
                        {"path", path},
                        {"as", process.value("elevated", true) ? "elevated" : process.value("user", "")}});
  }
  return programs;
}

std::vector<std::string> ProgramDifferences(const json& undisturbed, const json& left, const std::string& log) {
  const auto expected = Accounts(undisturbed);
  const auto found = Accounts(left);
  std::vector<std::string> differences;
  auto names = expected;
  names.insert(found.begin(), found.end());
  for (const auto& [name, unused] : names) {
    const auto want = expected.count(name) ? expected.at(name) : std::vector<std::string>();
    const auto have = found.count(name) ? found.at(name) : std::vector<std::string>();
    if (want == have) continue;
    std::vector<std::string> extra;
    // Both lists are sorted, so set_difference gives the accounts in have beyond those in want.
    // With want [alice] and have [alice, elevated], extra is [elevated], which is a difference.
    // With want [alice, alice] and have [alice], extra is empty and the log decides.
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(extra));
    const std::string was = " (undisturbed: " + Listed(want) + ")";
    if (!extra.empty()) {
      differences.push_back("programs " + name + " runs as " + Listed(have) + was);
    } else if (!SaysNotStarted(name, log)) {
      differences.push_back("programs " + name + " runs as " + Listed(have) + was +
                            " and no line says it was not started and why");
    }
  }
  return differences;
}

}  // namespace FaultSweep
