#pragma once
// A point's verdict from what its two runs left, against the machine of the run without a fault.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace FaultSweep {

// What one run left: its exit code, its log, the machine (ConvergingMachine) and what of the
// person's data was missing afterwards.
struct RunOutcome {
  int exit_code = -1;
  std::string log;
  nlohmann::json machine;
  std::vector<std::string> missing;
};

// The machine after the run without a fault, and after a plain run more.
struct Undisturbed {
  nlohmann::json once;
  nlohmann::json twice;
};

enum class Kind { Sound, AsSpecified, Defect };

struct Verdict {
  Kind kind = Kind::Sound;
  std::string reason;                                     // one line; empty when sound
  nlohmann::json differences = nlohmann::json::object();  // what the reason rests on
};

const char* KindName(Kind kind);

// A difference that is a write a run may skip with a log line: a link, app-config.json, the
// partner parameters, the URI scheme, UniqueUserId, the migration marker. Judge also counts the
// install's log-on task so, when the faulted run logged its failed registration.
bool SkippableWrite(const std::string& difference);

Verdict Judge(const Undisturbed& undisturbed, const RunOutcome& faulted, const RunOutcome& next);

}  // namespace FaultSweep
