/*
 * Tests CleanupOldLogFiles under a test host root, with each file back-dated so its age in seconds
 * decides the order. The tests check that only the newest files across the whole folder tree stay,
 * whatever their names. They also check that nothing behind or under a link is deleted, that
 * unreadable times sort as oldest, that locked files stay without an error, and that a given kept
 * file counts among the newest.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "logging/logging-setup.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/links.h"
#include "winhost/testing/scoped-host-root.h"

namespace {
namespace fs = std::filesystem;

class CleanupOldLogFilesTest : public ::testing::Test {
 protected:
  // A file whose last write lies `age` seconds in the past.
  fs::path Make(const std::string& name, int age) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    fs::last_write_time(path, now_ - std::chrono::seconds(age));
    return path;
  }
  std::size_t Count(const fs::path& folder) const {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) ++n;
    return n;
  }

  winhost::testing::ScopedHostRoot root_;
  fs::path dir_ = root_.path() / "logs";
  // Taken once, so every age in a test counts from the same instant.
  fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(CleanupOldLogFilesTest, KeepsTheNewestWhateverTheirNames) {
  // With these, 25 files in all: the five oldest go, which are older.txt at 500 s, the non-ASCII
  // name at 200 s, then log-21, log-20 and log-19 at 121, 120 and 119 s.
  for (int i = 0; i < 22; ++i) Make("log-" + std::to_string(i) + ".txt", 100 + i);
  Make("sub/older.txt", 500);
  Make("sub/newest.bin", 1);
  Make("z-any-name-\xC3\xBC", 200);
  CleanupOldLogFiles(dir_, 20);
  EXPECT_EQ(Count(dir_), 20u);
  EXPECT_TRUE(fs::exists(dir_ / "sub/newest.bin"));
  for (const char* gone : {"sub/older.txt", "z-any-name-\xC3\xBC", "log-21.txt", "log-20.txt", "log-19.txt"})
    EXPECT_FALSE(fs::exists(dir_ / gone)) << gone;
  EXPECT_TRUE(fs::exists(dir_ / "log-18.txt"));

  CleanupOldLogFiles(dir_, 20);  // 20 or fewer: nothing to do
  EXPECT_EQ(Count(dir_), 20u);
}

TEST_F(CleanupOldLogFilesTest, NeverReachesThroughLinks) {
  const fs::path outside = root_.path() / "elsewhere";
  fs::create_directories(outside);
  for (int i = 0; i < 30; ++i) {
    std::ofstream(outside / std::to_string(i)) << "x";
    fs::last_write_time(outside / std::to_string(i), now_ - std::chrono::hours(100));
  }
  Make("a.txt", 1);
  // Thirty old files sit behind the link; with a limit of 1 they would be the first to go if
  // cleanup followed it.
  fs::create_directory_symlink(outside, dir_ / "link");
  CleanupOldLogFiles(dir_, 1);
  EXPECT_EQ(Count(outside), 30u);
  EXPECT_TRUE(fs::exists(dir_ / "a.txt"));
}

// The start folder itself a link, or reached through one: nothing is deleted there.
TEST_F(CleanupOldLogFilesTest, RefusesAStartFolderAtOrUnderALink) {
  const fs::path outside = root_.path() / "elsewhere";
  for (int i = 0; i < 5; ++i) {
    fs::create_directories(outside / "logs");
    std::ofstream(outside / std::to_string(i)) << "x";
    std::ofstream(outside / "logs" / std::to_string(i)) << "x";
  }
  // dir_ now leads to outside, whose top level and logs subfolder hold five files each.
  ASSERT_TRUE(winhost::CreateJunctionW(dir_.wstring(), outside.wstring()));
  CleanupOldLogFiles(dir_, 1);
  CleanupOldLogFiles(dir_ / "logs", 1);
  EXPECT_EQ(Count(outside), 10u);
}

TEST_F(CleanupOldLogFilesTest, UnreadableTimesAndFilesInUse) {
  const fs::path unreadable = Make("unreadable.txt", 1);
  const fs::path in_use = Make("in-use.txt", 300);
  Make("a.txt", 10);
  Make("b.txt", 20);
  winhost::InjectFault({.operation = "GetFileTime", .target = unreadable.string(), .code = winhost::ERROR_ACCESS_DENIED});
  winhost::LockPath(in_use);
  // From oldest: unreadable, in-use at 300 s, b, a; keeping two removes the first two, and the
  // locked one simply stays.
  CleanupOldLogFiles(dir_, 2);
  EXPECT_FALSE(fs::exists(unreadable));  // sorts as the oldest
  EXPECT_TRUE(fs::exists(in_use));       // cannot be deleted: stays, nothing reported
  EXPECT_TRUE(fs::exists(dir_ / "a.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "b.txt"));

  CleanupOldLogFiles(root_.path() / "missing", 2);  // never fails
}

TEST_F(CleanupOldLogFilesTest, KeptFileCountsAmongTheNewest) {
  const fs::path current = Make("current.txt", 1000);
  Make("a.txt", 1);
  Make("b.txt", 2);
  Make("c.txt", 3);
  // current is the oldest at 1000 s yet kept, taking one of the two places, so only a.txt stays
  // beside it.
  CleanupOldLogFiles(dir_, 2, current);
  EXPECT_TRUE(fs::exists(current));
  EXPECT_TRUE(fs::exists(dir_ / "a.txt"));
  EXPECT_EQ(Count(dir_), 2u);
}

}  // namespace
