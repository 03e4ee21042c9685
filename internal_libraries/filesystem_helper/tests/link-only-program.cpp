// A program that uses the shortcut library and nothing else of the host's shell links, as the
// setup program does: the host's link class must be there without being named.
#include <gtest/gtest.h>

#include "filesystem_helper/shell-link.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace FilesystemHelper {
namespace {

TEST(LinkOnlyProgram, CreatesAShortcut) {
  winhost::testing::ScopedHostRoot root;
  const auto link = root.path() / "Desktop" / "Gearwise.lnk";
  std::filesystem::create_directories(link.parent_path());
  ASSERT_TRUE(Link::Create(link, root.path() / "Gearwise" / "Gearwise.exe", root.path() / "Gearwise", L""));
  EXPECT_EQ(winhost::testing::ReadTextFile(link).substr(0, 4), std::string("L\0\0\0", 4));  // a link's header
}

}  // namespace
}  // namespace FilesystemHelper
