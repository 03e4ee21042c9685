// What the host tool sets and shows where the host differs from a plain Windows 10 machine: a
// folder that stands for a FAT volume.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace winhost
