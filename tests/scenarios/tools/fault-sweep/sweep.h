#pragma once
// The sweep's two steps: the record of a run without a fault (its read calls become the points),
// and one point judged on a fresh machine.
#include <filesystem>
#include <string>

#include "maker-services/server.h"
#include "sweep-runs.h"

namespace FaultSweep {

// Runs `run` undisturbed on a fresh root with every call recorded, then a plain run more; writes
// its record: the points, both machines, the logs.
void RecordRun(const SweepRun& run, MakerServices::Server& server, const std::filesystem::path& results);

// Seeds, fails the point's call once, runs, then a plain run; writes the point's verdict and logs.
void JudgePoint(const std::string& point_id, MakerServices::Server& server, const std::filesystem::path& results);

}  // namespace FaultSweep
