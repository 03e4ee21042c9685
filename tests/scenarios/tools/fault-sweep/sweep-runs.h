#pragma once
// The silent runs the sweep fails in turn: each builds its machine on the current host root and
// names the setup program's arguments.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace FaultSweep {

struct SweepRun {
  std::string name;
  std::vector<std::string> arguments;
  std::function<void()> seed;  // may run the setup program itself (a run killed on its way)
};

const std::vector<SweepRun>& SweepRuns();
const SweepRun* FindRun(const std::string& name);

// The person's data on the current root: another product's files (and the Varn product a run
// keeps), and where the run carries the product's data, every row of both editions' backup
// databases with the files of its backup and his setting, wherever a run has moved them.
nlohmann::json PersonsData(const SweepRun& run);
// What of `seeded` (PersonsData after the seed) the current root lacks or has changed.
std::vector<std::string> MissingPersonsData(const SweepRun& run, const nlohmann::json& seeded);

}  // namespace FaultSweep
