#pragma once
// The silent runs the sweep fails in turn: each builds its machine on the current host root and
// names the setup program's arguments.
#include <functional>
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

// What of the person's data the current root lacks: his backups with their rows, his settings,
// another product's files. Empty when all of it stands, wherever a run has moved it.
std::vector<std::string> MissingPersonsData(const SweepRun& run);

}  // namespace FaultSweep
