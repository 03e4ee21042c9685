// Another product's program holds its database open in the company folder a standard user made:
// the folder cannot move while it does, so the run stops and tells the person which file is held,
// why, and what to do, in the log and in the box. Windows refuses the folder's move with 5 (access
// denied) for a file open below it, with 32 when the folder itself is open without sharing
// deletion: either way the stop names what is held.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/testing/held-file.h"
#include "winhost/testing/message-box-answerer.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct HeldCase {
  const char* name;
  bool folder_held;  // the folder "Other" itself, without sharing deletion (by him); else its database (by its service)
};

void PrintTo(const HeldCase& row, std::ostream* out) { *out << row.name; }

class HeldDatabase : public SilentRunScenario, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldDatabase, TheStopNamesTheHeldEntryAndWhatToDo) {
  const fs::path company = GetProgramDataDir().parent_path();
  ASSERT_TRUE(MakeFolderAsStandardUser(company));
  const fs::path folder = company / "Other";
  const fs::path database = folder / "db" / "store.db";
  winhost::testing::WriteTextFile(database, "store");
  std::optional<winhost::testing::HeldFile> service;
  if (GetParam().folder_held) {
    LockAsStandardUser(folder);
  } else {
    service.emplace(database, winhost::testing::HoldingProgram{});
  }

  winhost::testing::MessageBoxAnswerer person;
  const auto run = Run({});
  const auto boxes = person.Answered();

  EXPECT_EQ(run.exit_code, 1) << run.log;
  EXPECT_EQ(winhost::testing::ReadTextFile(database), "store");
  ASSERT_EQ(boxes.size(), 1u) << run.output;
  // The folder being secured is the takeover's, which the next run finishes once the program lets go.
  const fs::path held = GetParam().folder_held ? folder : database;
  const std::wstring reason = PathToWString(held) +
                              L" is held open by a program (Windows error 32: The process cannot access the file "
                              L"because it is being used by another process) while securing the folder " +
                              PathToWString(company) + L".takeover-";
  EXPECT_THAT(boxes[0].text, HasSubstr(L"Setup cannot continue: " + reason));
  EXPECT_THAT(boxes[0].text, HasSubstr(L". Close the program that holds it, then run setup again."));
}

INSTANTIATE_TEST_SUITE_P(FiveAndThirtyTwo, HeldDatabase,
                         ::testing::Values(HeldCase{"AFileBelowTheFolder", false}, HeldCase{"TheFolderItself", true}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
