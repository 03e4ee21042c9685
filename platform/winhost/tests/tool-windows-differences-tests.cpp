// What the host tool sets and shows where the host differs from a plain Windows 10 machine: a
// folder that stands for a FAT volume, names that differ only in letter case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"
#include "winhost/volumes.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

class ToolDifferences : public ::testing::Test {
 protected:
  testing::CommandResult Tool(const std::string& words) {
    return testing::RunCommand(std::string(WINHOST_TOOL) + " --root '" + host_.path().string() + "' " + words);
  }

  testing::ScopedHostRoot host_;
  const fs::path data_ = host_.path() / "ProgramData";
};

TEST_F(ToolDifferences, AFolderNamedAsAFatVolume) {
  const fs::path stick = data_ / "Stick";
  fs::create_directories(stick);

  ASSERT_EQ(Tool("fat '" + stick.string() + "'").status, 0);

  EXPECT_EQ(GetFatFolders(), std::vector<std::wstring>{FromPath(stick)});
  EXPECT_THAT(Tool("show").output, HasSubstr("fat volume " + stick.string()));
}

// The host's names are case-sensitive, Windows' are not: each of two such names says so.
TEST_F(ToolDifferences, NamesWindowsTakesForOne) {
  fs::create_directories(data_ / "Quenmark");
  fs::create_directories(data_ / "QUENMARK");
  fs::create_directories(data_ / "Other");

  EXPECT_THAT(Tool("show").output, HasSubstr("ProgramData/QUENMARK/ [one name on Windows with Quenmark]"));
  const auto files = nlohmann::json::parse(Tool("show --json").output)["files"];
  EXPECT_EQ(files["ProgramData/QUENMARK"].value("one_name_on_windows_with", ""), "Quenmark");
  EXPECT_EQ(files["ProgramData/Quenmark"].value("one_name_on_windows_with", ""), "QUENMARK");
  EXPECT_EQ(files["ProgramData/Other"], (nlohmann::json{{"folder", true}}));
}

}  // namespace
}  // namespace winhost
