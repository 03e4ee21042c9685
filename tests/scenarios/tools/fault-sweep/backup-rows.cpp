/*
 * Compares two snapshots of backup rows, each a JSON object that maps a database name to its array
 * of rows. `RowCounts` turns each snapshot into the number of times every row appears in each
 * database. A row is lost when its largest count in any one database drops below its seeded
 * largest, and doubled when some database now holds it more times than that.
 */
#include "backup-rows.h"

#include <algorithm>
#include <map>

namespace FaultSweep {
namespace {

using nlohmann::json;

// How many times each row stands in each database.
std::map<json, std::map<std::string, int>> RowCounts(const json& databases) {
  std::map<json, std::map<std::string, int>> counts;
  for (const auto& [edition, rows] : databases.items()) {
    for (const auto& row : rows) ++counts[row][edition];
  }
  return counts;
}

int MostInOne(const std::map<std::string, int>& per_database) {
  int most = 0;
  for (const auto& [edition, count] : per_database) most = std::max(most, count);
  return most;
}

}  // namespace

std::vector<std::string> BackupRowDifferences(const json& seeded, const json& now) {
  std::vector<std::string> differences;
  const auto before = RowCounts(seeded), after = RowCounts(now);
  for (const auto& [row, per_database] : before) {
    const auto found = after.find(row);
    // With Backup 2 seeded once in "older edition" and now held once in each database, the largest
    // count is still 1, so it is not lost.
    if (MostInOne(found == after.end() ? std::map<std::string, int>() : found->second) < MostInOne(per_database)) {
      differences.push_back("the backup row with its files: " + row.dump());
    }
  }
  for (const auto& [row, per_database] : after) {
    const auto held = before.find(row);
    const int most = held == before.end() ? 0 : MostInOne(held->second);
    for (const auto& [edition, count] : per_database) {
      // `most > 0` skips rows that were not seeded at all; rows are whole JSON values, so the same
      // name with another folder counts as such a new row.
      if (most > 0 && count > most) {
        differences.push_back("the backup row held " + std::to_string(count) + " times in the " + edition +
                              "'s database: " + row.dump());
      }
    }
  }
  return differences;
}

}  // namespace FaultSweep
