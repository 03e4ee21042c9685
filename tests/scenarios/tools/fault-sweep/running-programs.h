#pragma once
// The programs a run leaves running, against those the run without a fault left: by file name,
// each with the account it runs as ("elevated" for an elevated process).
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace FaultSweep {

// The processes of a `winhost show --json` dump as the judge compares them: each its name, the
// path it runs from (without the root) and the account it runs as.
nlohmann::json RunningPrograms(const nlohmann::json& dump);

// What `left` runs differently from `undisturbed`: a program running as an account (elevated) or
// more times than there, or no longer running. One that runs no more is excused where a line
// of `log` above debug level says it was not started and why, naming it (or "the application").
std::vector<std::string> ProgramDifferences(const nlohmann::json& undisturbed, const nlohmann::json& left,
                                            const std::string& log);

}  // namespace FaultSweep
