#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-security.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

TEST(FileSecurity, OwnerAndForeignWriteAccessOfTheEntryItself) {
  testing::ScopedHostRoot root;
  const auto file = root.path() / "marker";
  std::ofstream(file) << "x";
  fs::permissions(file, fs::perms(0644));

  auto security = GetEntrySecurity(file);
  ASSERT_TRUE(security);
  EXPECT_TRUE(security->exists);
  EXPECT_EQ(security->owned_by_administrator, ::geteuid() == 0);
  EXPECT_FALSE(security->writable_by_others);

  fs::permissions(file, fs::perms(0620));
  EXPECT_TRUE(GetEntrySecurity(file)->writable_by_others);

  // A link is judged by itself, not by what it points to.
  fs::create_symlink(file, root.path() / "link");
  EXPECT_TRUE(GetEntrySecurity(root.path() / "link")->writable_by_others);

  EXPECT_FALSE(GetEntrySecurity(root.path() / "missing")->exists);
  EXPECT_FALSE(GetEntrySecurity(file / "below-a-file")->exists);
}

TEST(FileSecurity, InjectedFailureGivesNoAnswer) {
  testing::ScopedHostRoot root;
  const auto file = root.path() / "marker";
  InjectFault({"GetNamedSecurityInfoW", file.string(), ERROR_ACCESS_DENIED, 1});
  EXPECT_EQ(GetEntrySecurity(file), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(GetEntrySecurity(file));
}

}  // namespace
}  // namespace winhost
