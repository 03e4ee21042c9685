// The sweep's verdicts from what a point's two runs left: machines as small dumps.
#include <gtest/gtest.h>

#include "judgement.h"
#include "winhost/testing/scoped-host-root.h"

namespace FaultSweep {
namespace {

using nlohmann::json;

json Files(std::initializer_list<const char*> paths) {
  json files = json::object();
  for (const char* path : paths) files[path] = {{"size", 1}};
  return {{"files", files}};
}

const json kUndisturbed = Files({"a/app.exe", "ProgramData/Quenmark/Gearwise/settings/app-config.json"});

struct Case {
  const char* name;
  json faulted_machine;
  int faulted_exit;
  json next_machine;
  Kind kind;
  friend void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }
};

class Verdicts : public ::testing::TestWithParam<Case> {};

TEST_P(Verdicts, FollowWhatTheRunsLeft) {
  winhost::testing::ScopedHostRoot root;
  const Undisturbed undisturbed{kUndisturbed, kUndisturbed};
  const auto& row = GetParam();
  const Verdict verdict =
      Judge(undisturbed, {row.faulted_exit, "", row.faulted_machine, {}}, {0, "", row.next_machine, {}});
  EXPECT_EQ(verdict.kind, row.kind) << verdict.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Points, Verdicts,
    ::testing::Values(Case{"FailedThenFinished", Files({}), 1, kUndisturbed, Kind::Sound},
                      Case{"ConfigurationSkipped", Files({"a/app.exe"}), 0, Files({"a/app.exe"}), Kind::AsSpecified},
                      // The older edition's partner parameters are its data, not the product's skippable write.
                      Case{"OlderEditionsParametersLeft",
                           Files({"a/app.exe", "ProgramData/Quenmark/Gearwise/settings/app-config.json",
                                  "ProgramData/Quenmark/Gearwise/settings/original-partner-params"}),
                           0, kUndisturbed, Kind::Defect},
                      Case{"LeftForGood", Files({}), 1,
                           Files({"a/app.exe", "ProgramData/Quenmark/Gearwise/settings/app-config.json",
                                  "old/Gearwise.exe"}),
                           Kind::Defect}),
    [](const auto& info) { return std::string(info.param.name); });

// The log-on task is a skipped write only where the faulted run says its registration failed.
TEST(Verdicts, AMissingTaskIsSkippedOnlyAfterAFailedRegistration) {
  winhost::testing::ScopedHostRoot root;
  json without_task = kUndisturbed;
  without_task["tasks"] = json::object();
  json with_task = without_task;
  with_task["tasks"]["Quenmark Gearwise"] = {{"program", "a/app.exe"}};
  const Undisturbed undisturbed{with_task, with_task};
  const auto judged = [&](const std::string& log) {
    return Judge(undisturbed, {0, log, without_task, {}}, {1, "", without_task, {}}).kind;
  };
  EXPECT_EQ(judged("failed to register task. error=denied"), Kind::AsSpecified);
  EXPECT_EQ(judged(""), Kind::Defect);
}

TEST(Verdicts, ThePersonsDataLostIsADefectWhateverTheMachine) {
  winhost::testing::ScopedHostRoot root;
  const Undisturbed undisturbed{kUndisturbed, kUndisturbed};
  const Verdict verdict = Judge(undisturbed, {1, "", kUndisturbed, {"the backup"}}, {0, "", kUndisturbed, {}});
  EXPECT_EQ(verdict.kind, Kind::Defect);
}

}  // namespace
}  // namespace FaultSweep
