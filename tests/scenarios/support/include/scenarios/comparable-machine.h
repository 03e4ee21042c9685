#pragma once
// The machine as `winhost show --json` sees it, for comparing the outcome of two runs made on
// roots of their own.
#include <nlohmann/json.hpp>

namespace Scenarios {

// The current root's dump with what differs between any two runs left out: the root's own path,
// the running processes and their windows, the logs, the analytics queue, the temporary folder,
// the restart list, the machine's random id and the record (encrypted with its dates; compare it
// by its fields). Links and tasks are compared by their own sections (targets, actions), not by
// their files' bytes, which hold the root's path.
nlohmann::json ComparableMachine();
// The same of a dump of the current root taken before (winhost::testing::DumpHostRoot).
nlohmann::json ComparableMachine(const nlohmann::json& dump);

}  // namespace Scenarios
