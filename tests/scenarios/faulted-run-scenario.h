#pragma once
// A run that a host fault cuts short, judged against the same run without it on a root of its
// own: what it keeps is named in its log, and the next plain run ends as the undisturbed one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scenarios/faulted-runs.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-handles.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/scoped-host-root.h"

namespace Scenarios {

// The machine a row starts from, and the run it is given (again for the next plain run).
struct FaultedRunMachine {
  std::function<void()> seed;
  std::vector<std::string> arguments;
};

// The update from the older edition, its program installed below its company's folder.
inline const FaultedRunMachine kOlderEditionInstalled{
    [] { SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"}); }, {"--silent"}};

// The open of `path` denied at the call after `skip` others of it.
inline winhost::FaultRule FailedOpen(const std::filesystem::path& path, int skip = 0) {
  return {.operation = "NtCreateFile", .target = path.string(),
          .code = static_cast<std::int64_t>(winhost::STATUS_ACCESS_DENIED), .times = 1, .skip = skip};
}

// A start, one fault, what the faulted run keeps and how its log names it.
struct FaultedRow {
  const char* name;
  const FaultedRunMachine* machine;
  std::function<winhost::FaultRule()> fault;
  std::function<bool()> stands;
  std::function<std::string()> named;
  std::function<void()> after_fault = nullptr;  // more to judge of the faulted run's machine
  friend void PrintTo(const FaultedRow& row, std::ostream* out) { *out << row.name; }
};

class FaultedRunScenario : public SilentRunScenario {
 protected:
  // The machine after its run without a fault, on a root of its own.
  nlohmann::json UndisturbedMachine(const FaultedRunMachine& start) {
    nlohmann::json machine;
    {
      winhost::testing::ScopedHostRoot other;
      server.RegisterWithHost();
      start.seed();
      const auto run = Run(start.arguments);
      EXPECT_EQ(run.exit_code, 0) << run.log;
      machine = ConvergingMachine();
    }
    winhost::UseHostRoot(root.path());
    return machine;
  }

  // The faulted run keeps what `row` names, names it, and logs no finished migration while it
  // stands; one that ends with 0 differs from the undisturbed run only by what its log names. The
  // next plain run, and the restart after it, leave the undisturbed machine. The faulted run.
  winhost::testing::ProgramRunResult ExpectKeptThenFinished(const FaultedRow& row) {
    const nlohmann::json undisturbed = UndisturbedMachine(*row.machine);
    row.machine->seed();
    winhost::InjectFault(row.fault());
    const auto faulted = Run(row.machine->arguments);
    winhost::ClearFaults();
    EXPECT_TRUE(row.stands()) << faulted.log;
    EXPECT_THAT(faulted.log, ::testing::HasSubstr(row.named()));
    EXPECT_THAT(faulted.log, ::testing::Not(::testing::HasSubstr("migration finished")));
    if (row.after_fault) row.after_fault();
    if (faulted.exit_code == 0) {
      EXPECT_THAT(UnnamedDifferences(undisturbed, faulted.log), ::testing::IsEmpty()) << faulted.log;
    }

    const auto next = Run(row.machine->arguments);
    EXPECT_EQ(next.exit_code, 0) << next.log;
    winhost::RunPendingRebootOperations();
    EXPECT_FALSE(row.stands()) << next.log;
    EXPECT_EQ(winhost::testing::DiffDumps(undisturbed, ConvergingMachine()), nlohmann::json::object()) << next.log;
    return faulted;
  }

  static std::vector<std::string> UnnamedDifferences(const nlohmann::json& reference, const std::string& log) {
    return Scenarios::UnnamedDifferences(reference, ConvergingMachine(), log);
  }
};

}  // namespace Scenarios
