#pragma once
// The sweep's two steps: the record of a run without a fault (its read calls become the points),
// and one point judged on a fresh machine.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "maker-services/server.h"
#include "sweep-runs.h"

namespace FaultSweep {

// Thrown where a run was killed because the sweep is being stopped.
struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("stopped") {}
};

// Asked from a signal handler: the run going on is killed and the step throws Stopped.
void StopSoon();
bool StopRequested();

// Runs `run` undisturbed on a fresh root with every call recorded, then a plain run more; writes
// its record (the points, both machines, how the second run ended, `build`) and the logs. Throws
// when the undisturbed run fails or loses the person's data.
void RecordRun(const SweepRun& run, MakerServices::Server& server, const std::filesystem::path& results,
               const std::string& build);

// The point of that id in a record; null when there is none.
nlohmann::json FindPoint(const nlohmann::json& record, const std::string& point_id);

// Seeds, fails the point's call (once, or from that call on for a lasting point), runs, then a
// plain run; writes the point's verdict, logs and differences. Its verdict and reason, one line.
std::string JudgePoint(const std::string& point_id, MakerServices::Server& server,
                       const std::filesystem::path& results);

}  // namespace FaultSweep
