#pragma once
// How a run that a fault cut short is judged against the same run without it: the machine both
// can agree on, what differs, and what differs that the faulted run's log does not name.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Scenarios {

// ComparableMachine without what two runs on roots of their own are not asked to agree on: the
// backup database holds the root's path in its pages, the partner parameters vary, and so does
// the CA of the services stand-in each answers.
nlohmann::json ConvergingMachine();

// Each item of DiffDumps(reference, machine) as "<section> <change> <item>": a file by its path
// relative to the root, a registry key as "<view> <key>".
std::vector<std::string> MachineDifferences(const nlohmann::json& reference, const nlohmann::json& machine);

// The files of MachineDifferences that `log` does not name. A file is named by its full path
// ("path=<full path>" or the path alone), of itself, of a folder above it, or of what lies in it
// (a folder stays for what it holds); the product's plan notes (old versions, the older edition's
// unfinished migration and copy) are named by the items beside them that the log names, or by a
// removal the log says is "kept for a later run".
std::vector<std::string> UnnamedDifferences(const nlohmann::json& reference, const nlohmann::json& machine,
                                            const std::string& log);

}  // namespace Scenarios
