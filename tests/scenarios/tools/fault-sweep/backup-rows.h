#pragma once
// The person's backup rows before and after the runs: per database (the product's, the older
// edition's), each row with its folder and files, a row held twice listed twice.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace FaultSweep {

// What differs of the rows: a row is lost when no database holds it as many times as one held
// it, and doubled when a database holds it more times than any held it. A row of the older
// edition's database left for a later run beside its carried copy is neither.
std::vector<std::string> BackupRowDifferences(const nlohmann::json& seeded, const nlohmann::json& now);

}  // namespace FaultSweep
