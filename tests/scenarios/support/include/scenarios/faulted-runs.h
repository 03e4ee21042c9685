#pragma once
// How a run that a fault cut short is judged against the same run without it: the machine both
// can agree on, what differs, and what differs that the faulted run's log does not say it left.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Scenarios {

// ComparableMachine without what two runs on roots of their own are not asked to agree on: the
// backup database holds the root's path in its pages, the partner parameters vary, and so does
// the CA of the services stand-in each answers, and the desktop application writes its "desktop"
// file on its own time. The application record is kept by its presence.
nlohmann::json ConvergingMachine();
// The same of a dump of the current root taken before (winhost::testing::DumpHostRoot).
nlohmann::json ConvergingMachine(const nlohmann::json& dump);

// One item of DiffDumps(reference, machine): a file by its path relative to the root, a registry
// key as "<view> <key>", a service, task, product or link by its name; a section that is no
// object as a whole. `before` and `after` are the item in each machine (null where it is not).
struct Difference {
  std::string section;
  std::string change;  // "added", "removed", "changed"
  std::string item;
  nlohmann::json before;
  nlohmann::json after;
  std::string Text() const;  // "<section> <change> <item>"
};

std::vector<Difference> Differences(const nlohmann::json& reference, const nlohmann::json& machine);
// Each of Differences as its Text().
std::vector<std::string> MachineDifferences(const nlohmann::json& reference, const nlohmann::json& machine);

// The messages of `log` above debug level (info, warning, error), each with the lines it continues.
std::vector<std::string> MessagesAboveDebug(const std::string& log);

// The lines of `log` above debug level that say the run left something (it is "left", "kept",
// "not removed", "not deleted"); the lines a line continues are its own.
std::vector<std::string> LeftLines(const std::string& log);

// Whether a line of `left` names the difference exactly: a file or link by its full path or by a
// folder holding it; a folder also where it holds a file so named (it stays for it), never because
// something beside it is named; a key by its path, another item by its name.
bool SaysLeft(const std::vector<std::string>& left, const Difference& difference);

// The differences, every section, that no line of LeftLines(log) plus `lasting` (lines such as
// left-for-good.txt's, each saying what is left) names. The product's plan notes (old versions,
// the older edition's unfinished migration and copy) are named by what they keep: an item beside
// them so named, or a removal the log says is "kept for a later run". What the machine lacks is
// never named: a run cannot have left it.
std::vector<Difference> Unnamed(const nlohmann::json& reference, const nlohmann::json& machine,
                                const std::string& log, const std::string& lasting = {});
// Each of Unnamed as its Text().
std::vector<std::string> UnnamedDifferences(const nlohmann::json& reference, const nlohmann::json& machine,
                                            const std::string& log, const std::string& lasting = {});

}  // namespace Scenarios
