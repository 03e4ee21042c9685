#include "judgement.h"

#include <algorithm>

#include "scenarios/faulted-runs.h"

namespace FaultSweep {
namespace {

using nlohmann::json;

constexpr const char* kTaskNotRegistered = "failed to register task";
constexpr const char* kProductTaskMissing = "tasks removed Quenmark Gearwise";

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : "; ") + item;
  return text;
}

std::string FirstOf(const std::vector<std::string>& items) {
  return items.front() + (items.size() > 1 ? " (+" + std::to_string(items.size() - 1) + " more)" : "");
}

template <typename Skippable>
bool AllSkippable(const std::vector<std::string>& items, Skippable skippable) {
  return std::all_of(items.begin(), items.end(), skippable);
}

template <typename Skippable>
std::vector<std::string> Kept(const std::vector<std::string>& items, Skippable skippable) {
  std::vector<std::string> kept;
  std::copy_if(items.begin(), items.end(), std::back_inserter(kept), [&](const auto& d) { return !skippable(d); });
  return kept;
}

std::vector<std::string> Differences(const json& reference, const json& machine) {
  return Scenarios::MachineDifferences(reference, machine);
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Sound: return "sound";
    case Kind::AsSpecified: return "as specified";
    case Kind::Defect: return "defect";
  }
  return "?";
}

bool SkippableWrite(const std::string& difference) {
  const auto ends = [&](const std::string& end) {
    return difference.size() >= end.size() && difference.compare(difference.size() - end.size(), end.size(), end) == 0;
  };
  if (difference.rfind("links ", 0) == 0 || ends(".lnk")) return true;
  if (difference.rfind("files ", 0) == 0) {
    for (const char* written : {"/settings/app-config.json", "/settings/current-partner-params", "/migrated-user",
                                "/migrated-user-by-version"}) {
      if (ends(written)) return true;
    }
    return false;
  }
  // The URI scheme's key and what is below it, the machine's id.
  return difference.rfind("registry ", 0) == 0 &&
         (ends("\\quenmark-gearwise") || difference.find("\\quenmark-gearwise\\") != std::string::npos ||
          ends("UniqueUserId"));
}

Verdict Judge(const Undisturbed& undisturbed, const RunOutcome& faulted, const RunOutcome& next) {
  Verdict verdict;
  if (!faulted.missing.empty() || !next.missing.empty()) {
    verdict.kind = Kind::Defect;
    verdict.reason = "the person's data lost: " + Joined(faulted.missing.empty() ? next.missing : faulted.missing);
    return verdict;
  }
  // The install's log-on task: a registration that failed is logged and the install goes on
  // without it (an update fails instead).
  const bool task_skipped = faulted.exit_code == 0 && faulted.log.find(kTaskNotRegistered) != std::string::npos;
  const auto skippable = [task_skipped](const std::string& d) {
    return SkippableWrite(d) || (task_skipped && d == kProductTaskMissing);
  };
  bool skipped_write = false;
  if (faulted.exit_code == 0) {
    const auto unnamed = Scenarios::UnnamedDifferences(undisturbed.once, faulted.machine, faulted.log);
    verdict.differences["faulted, unnamed"] = unnamed;
    if (!AllSkippable(unnamed, skippable)) {
      verdict.kind = Kind::Defect;
      verdict.reason = "exits 0 leaving what its log does not name: " + FirstOf(Kept(unnamed, skippable));
      return verdict;
    }
    skipped_write = !unnamed.empty();
  }
  auto left = Differences(undisturbed.once, next.machine);
  if (!left.empty()) {
    const auto left_twice = Differences(undisturbed.twice, next.machine);
    if (left_twice.size() < left.size()) left = left_twice;
  }
  verdict.differences["next run"] = left;
  if (!AllSkippable(left, skippable)) {
    verdict.kind = Kind::Defect;
    verdict.reason =
        "the next run (exit " + std::to_string(next.exit_code) + ") leaves " + FirstOf(Kept(left, skippable));
    return verdict;
  }
  if (skipped_write || !left.empty()) {
    verdict.kind = Kind::AsSpecified;
    verdict.reason =
        "a skipped write: " +
        FirstOf(left.empty() ? verdict.differences["faulted, unnamed"].get<std::vector<std::string>>() : left);
  }
  return verdict;
}

}  // namespace FaultSweep
