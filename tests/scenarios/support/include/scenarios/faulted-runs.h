#pragma once
// How a run that a fault cut short is judged against the same run without it: the machine both
// can agree on, and what differs that the faulted run's log does not name.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Scenarios {

// ComparableMachine without what two runs on roots of their own are not asked to agree on: the
// backup database holds the root's path in its pages, the partner parameters vary, and so does
// the CA of the services stand-in each answers.
nlohmann::json ConvergingMachine();

// The items of DiffDumps(reference, machine) that `log` does not name, each as "<section> <change>
// <item>" (a file named by its path relative to the root). A file is named by "path=<full path>"
// or by its full path, of itself or of a folder above it; a registry key by its path, a key's
// changed values also by "name=<value>"; an item of another section by its name.
std::vector<std::string> UnnamedDifferences(const nlohmann::json& reference, const nlohmann::json& machine,
                                            const std::string& log);

}  // namespace Scenarios
