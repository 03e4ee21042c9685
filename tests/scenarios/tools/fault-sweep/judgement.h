#pragma once
// A point's verdict from what its two runs left, against the machine of the run without a fault.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scenarios/faulted-runs.h"

namespace FaultSweep {

// What one run left: its exit code (kHung when it was killed at the sweep's bound), its log, the
// lines it left for good (left-for-good.txt), the machine (ConvergingMachine), what of the
// person's data was missing or changed afterwards and the programs left running (RunningPrograms).
struct RunOutcome {
  static constexpr int kHung = -2;
  int exit_code = -1;
  std::string log;
  nlohmann::json machine;
  std::vector<std::string> missing;
  std::string lasting;
  nlohmann::json programs = nlohmann::json::array();
};

// The machines and running programs after the run without a fault and after a plain run more,
// and how that second run ended.
struct Undisturbed {
  nlohmann::json once;
  nlohmann::json twice;
  int next_exit = 0;
  std::string next_log;
  nlohmann::json once_programs = nlohmann::json::array();
  nlohmann::json twice_programs = nlohmann::json::array();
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
// task. It is skipped when the machine lacks it and a message of the run's log above debug level
// says that a write failed and names that item (a file or link by its path, or the words the
// product names it with), both in the same message.
bool SkippedWrite(const Scenarios::Difference& difference, const std::string& log);

// `fired`: whether the point's fault failed a call of the faulted run.
Verdict Judge(const Undisturbed& undisturbed, const RunOutcome& faulted, const RunOutcome& next, bool fired);

}  // namespace FaultSweep
