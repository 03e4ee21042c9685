#pragma once
// A point's verdict from what its two runs left, against the machine of the run without a fault.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scenarios/faulted-runs.h"

namespace FaultSweep {

// What one run left: its exit code (kHung when it was killed at the sweep's bound), its log, the
// lines it left for good (left-for-good.txt), the machine (ConvergingMachine) and what of the
// person's data was missing or changed afterwards.
struct RunOutcome {
  static constexpr int kHung = -2;
  int exit_code = -1;
  std::string log;
  nlohmann::json machine;
  std::vector<std::string> missing;
  std::string lasting;
};

// The machines after the run without a fault and after a plain run more, and how that second
// run ended.
struct Undisturbed {
  nlohmann::json once;
  nlohmann::json twice;
  int next_exit = 0;
  std::string next_log;
};

enum class Kind { Sound, AsSpecified, Defect, NotReached };

struct Verdict {
  Kind kind = Kind::Sound;
  std::string reason;                                     // one line; empty when sound
  nlohmann::json differences = nlohmann::json::object();  // what the reason rests on
};

const char* KindName(Kind kind);

// A difference that is a write a run may skip with a log line: a link, app-config.json, the
// partner parameters, the URI scheme, UniqueUserId, the migration marker, the install's log-on
// task. It is skipped when the machine lacks it and the run's log says, above debug level, that
// the write failed (a file's line may name it by its path).
bool SkippedWrite(const Scenarios::Difference& difference, const std::string& log);

// `fired`: whether the point's fault failed a call of the faulted run.
Verdict Judge(const Undisturbed& undisturbed, const RunOutcome& faulted, const RunOutcome& next, bool fired);

}  // namespace FaultSweep
