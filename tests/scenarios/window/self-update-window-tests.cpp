// A self-update offered to a window run whose command line does not parse: such a line loses
// "--silent" with the rest, so only the window run gets as far as the offer. The program has no
// version of its own and the services serve the same build, so a successor started for nothing
// it knew would hand over again, with the same line, for ever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scenarios/run-setup.h"
#include "setup-window-test.h"
#include "winhost/process.h"
#include "winhost/testing/test-files.h"

namespace {

using namespace setup_window_testing;
using ::testing::HasSubstr;

struct UnparsedLine {
  const char* name;
  std::vector<std::string> arguments;
  friend void PrintTo(const UnparsedLine& row, std::ostream* out) { *out << row.name; }
};

class UnparsedLineSelfUpdateTest : public SetupWindowTest, public ::testing::WithParamInterface<UnparsedLine> {
 protected:
  UnparsedLineSelfUpdateTest() {
    winhost::testing::WriteTextFile(root_.path() / "resource-overrides" / "10" / "VERSION.missing", "");
    server_.SetUpdateVersion(Scenarios::NewerSetupProgramVersion());
    server_.ServeFile("installer.exe", Scenarios::SetupExecutable());
  }

  static std::size_t SetupProgramStarts() {
    std::size_t starts = 0;
    for (const auto& start : winhost::GetProcessStarts()) {
      if (start.command_line.find(L"installer.exe") != std::wstring::npos) ++starts;
    }
    return starts;
  }
};

TEST_P(UnparsedLineSelfUpdateTest, NeverHandsOverAndShowsTheErrorPage) {
  Start(GetParam().arguments);
  const bool ended = WaitUntil([&] { return Count(Log(), "SCRIPT: App.route=/error") > 0 || SetupProgramStarts() > 0; },
                               std::chrono::seconds(120));
  // A chain started all the same ends at its next download.
  server_.SetFault("installer.exe", {.status = 404});
  ASSERT_TRUE(ended) << Log();
  EXPECT_EQ(SetupProgramStarts(), 0u);
  EXPECT_TRUE(server_.Requests("installer.exe").empty());
  EXPECT_THAT(Log(), HasSubstr("refused to hand over to a new setup program: the command line did not parse. error="));
  EXPECT_THAT(Log(), HasSubstr("action failed. action=Init"));
  ClickAt(kLeftButton);  // Close
  EXPECT_EQ(Wait(), 0) << result_.output;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnparsedLineSelfUpdateTest,
    ::testing::Values(UnparsedLine{"AnOptionTwice", {"--deploy-platform=qa", "--deploy-platform=qa"}},
                      UnparsedLine{"AnEmptyOffer", {"--self-update-offer="}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
