// The person's backup rows compared as he would count them: a row lost or doubled is a difference.
#include <gtest/gtest.h>

#include "backup-rows.h"

namespace FaultSweep {
namespace {

using nlohmann::json;

json Row(const std::string& name, const std::string& folder = "Backup/") {
  return {{"name", name}, {"folder", folder + name}, {"files", {{"driver0.inf", name + " inf 0"}}}};
}

TEST(BackupRows, ALostOrDoubledRowIsADifferenceAndACarriedOneIsNot) {
  const json seeded = {{"product", {Row("Backup 1"), Row("Backup 2")}}};
  EXPECT_TRUE(BackupRowDifferences(seeded, seeded).empty());
  // Carried into the product's database, a copy left in the older edition's for a later run.
  const json older = {{"older edition", {Row("Backup 2")}}};
  EXPECT_TRUE(BackupRowDifferences(older, {{"product", {Row("Backup 2")}}, {"older edition", {Row("Backup 2")}}}).empty());

  EXPECT_EQ(BackupRowDifferences(seeded, {{"product", {Row("Backup 1")}}}).size(), 1u);
  EXPECT_EQ(BackupRowDifferences(seeded, {{"product", {Row("Backup 1"), Row("Backup 2"), Row("Backup 2")}}}).size(), 1u);
  // The same row pointing at another folder is not his row.
  EXPECT_EQ(BackupRowDifferences(older, {{"product", {Row("Backup 2", "../../Telmoor/Backup/")}}}).size(), 1u);
}

}  // namespace
}  // namespace FaultSweep
