// Another product's program holds its database open in the company folder a standard user made:
// the folder cannot move while it does, so the run stops and tells the person which file is held,
// why, and what to do, in the log and in the box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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

using HeldDatabase = SilentRunScenario;

TEST_F(HeldDatabase, TheStopNamesTheFileAndWhatToDo) {
  const fs::path company = GetProgramDataDir().parent_path();
  ASSERT_TRUE(MakeFolderAsStandardUser(company));
  const fs::path database = company / "Other" / "db" / "store.db";
  winhost::testing::WriteTextFile(database, "store");
  winhost::testing::HeldFile service(database, {});

  winhost::testing::MessageBoxAnswerer person;
  const auto run = Run({});
  const auto boxes = person.Answered();

  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(winhost::testing::ReadTextFile(database), "store");
  ASSERT_EQ(boxes.size(), 1u) << run.output;
  // The folder being secured is the takeover's, which the next run finishes once the program lets go.
  const std::wstring reason = PathToWString(database) +
                              L" is held open by a program (Windows error 32: The process cannot access the file "
                              L"because it is being used by another process) while securing the folder " +
                              PathToWString(company) + L".takeover-";
  EXPECT_THAT(boxes[0].text, HasSubstr(L"Setup cannot continue: " + reason));
  EXPECT_THAT(boxes[0].text, HasSubstr(L". Close the program that holds it, then run setup again."));
}

}  // namespace
}  // namespace Scenarios
