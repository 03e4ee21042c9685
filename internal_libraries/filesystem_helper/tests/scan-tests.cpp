/*
 * Builds a small tree under the host root and drives Scan with a start folder, a mask, a recursion
 * flag, a target selector, and a callback given each reported path with its find data. The tests
 * check which entries each recursion and target pair reports, and that a folder's files come
 * before those of its sub-folders. They also check the log lines for missing and empty folders,
 * that an exception from the callback ends only its own folder, that UTF-8 names survive, and that
 * folder links are reported but never entered. The last test checks that thread interruption, from
 * the callback or requested on the thread, leaves Scan with boost::thread_interrupted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "common_helpers/text.h"
#include "filesystem_helper/scan.h"
#include "logging/testing/log-capture.h"
#include "winhost/links.h"
#include "winhost/testing/scoped-host-root.h"

namespace FilesystemHelper {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The parent folders are made first, because ofstream does not create them.
void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// root/{a.txt, b.log, s1/{c.txt, deep/d.txt}, s2/e.txt, empty/}
class ScanTest : public ::testing::Test {
 protected:
  ScanTest() : dir_(root_.path() / "scan") {
    Touch(dir_ / "a.txt");
    Touch(dir_ / "b.log");
    Touch(dir_ / "s1/c.txt");
    Touch(dir_ / "s1/deep/d.txt");
    Touch(dir_ / "s2/e.txt");
    fs::create_directories(dir_ / "empty");
  }

  // Reported paths relative to the start folder, in order.
  std::vector<std::string> Run(const std::string& mask, int recursion, int target) {
    std::vector<std::string> seen;
    // The paths collected are relative to dir_ and use forward slashes, so the expectations read
    // the same on any separator.
    Scan({dir_, mask, recursion, target}, [&](const fs::path& path, const winhost::WIN32_FIND_DATAW& data) {
      // The path handed to the callback must end in the same name that the find data carries.
      EXPECT_EQ(PathToWString(path.filename()), data.cFileName);
      seen.push_back(path.lexically_relative(dir_).generic_string());
      return false;  // not consulted
    });
    return seen;
  }

  winhost::testing::ScopedHostRoot root_;
  fs::path dir_;
};

TEST_F(ScanTest, WhatIsReportedByRecursionAndTarget) {
  // Targets 0 and 2 report files, target 1 reports folders, and target 3 reports nothing.
  // Recursion 0 stays in the start folder, so Run("*", 0, 1) gives s1, s2 and empty, but not
  // s1/deep.
  EXPECT_THAT(Run("*", 1, 0), UnorderedElementsAre("a.txt", "b.log", "s1/c.txt", "s1/deep/d.txt", "s2/e.txt"));
  EXPECT_THAT(Run("*", 1, 2), UnorderedElementsAre("a.txt", "b.log", "s1/c.txt", "s1/deep/d.txt", "s2/e.txt"));
  EXPECT_THAT(Run("*", 0, 0), UnorderedElementsAre("a.txt", "b.log"));
  EXPECT_THAT(Run("*", 1, 1), UnorderedElementsAre("s1", "s1/deep", "s2", "empty"));
  EXPECT_THAT(Run("*", 0, 1), UnorderedElementsAre("s1", "s2", "empty"));
  EXPECT_THAT(Run("*", 1, 3), ElementsAre());
  // The mask filters folders too: none of them matches, so none is entered.
  EXPECT_THAT(Run("*.txt", 1, 0), ElementsAre("a.txt"));
}

TEST_F(ScanTest, FolderEntriesComeBeforeTheirSubFolders) {
  const auto seen = Run("*", 1, 0);
  // Gives the position of a name in the reported order.
  auto at = [&](const char* name) { return std::find(seen.begin(), seen.end(), name) - seen.begin(); };
  // Every file of the start folder comes before any file of s1 or s2, and s1's own file comes
  // before the one in s1/deep.
  EXPECT_LT(std::max(at("a.txt"), at("b.log")), std::min(at("s1/c.txt"), at("s2/e.txt")));
  EXPECT_LT(at("s1/c.txt"), at("s1/deep/d.txt"));
}

TEST_F(ScanTest, MissingAndEmptyFolders) {
  Logging::testing::LogCapture log;
  std::vector<std::string> seen;
  // A missing start folder calls the callback for nothing. It logs a warning naming the search
  // pattern (the folder followed by "*") and error 3.
  Scan({dir_ / "missing", "*", 1, 0}, [&](const fs::path& p, const auto&) {
    seen.push_back(p.string());
    return true;
  });
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(log.Has("warning: failed to scan files in directory - " + (dir_ / "missing" / "*").string() +
                      ". error: 3"))
      << log.Text();

  Logging::testing::LogCapture empty_log;
  Scan({dir_ / "empty", "*", 1, 0}, [&](const fs::path& p, const auto&) {
    seen.push_back(p.string());
    return true;
  });
  EXPECT_TRUE(seen.empty());
  // An empty folder logs only its trace line, with no warning.
  EXPECT_THAT(empty_log.Lines(), ElementsAre("trace: scanning files. start dir path - " + (dir_ / "empty").string()));
}

TEST_F(ScanTest, FailingCallbackAbandonsOnlyItsFolder) {
  // The extra file gives s1 two files. The callback throws on the first one it meets, so exactly
  // one of c.txt and c2.txt is seen, whichever comes first. The other folders are still scanned.
  Touch(dir_ / "s1/c2.txt");
  Logging::testing::LogCapture log;
  std::vector<std::string> seen;
  Scan({dir_, "*", 1, 0}, [&](const fs::path& path, const auto&) {
    seen.push_back(path.lexically_relative(dir_).generic_string());
    if (path.parent_path() == dir_ / "s1") throw std::runtime_error("boom");
    return true;
  });
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& s) { return s.rfind("s1/c", 0) == 0; }), 1);
  EXPECT_THAT(seen, ::testing::IsSupersetOf({"a.txt", "b.log", "s2/e.txt"}));
  EXPECT_TRUE(log.Has("warning: failed to scan file '" + (dir_ / "s1").string() + "'. error: boom")) << log.Text();

  Logging::testing::LogCapture unknown_log;
  // An exception that is not a std::exception is logged as "unknown error" against the start
  // folder and is not passed on. Scan must return normally here.
  Scan({dir_, "*", 0, 0}, [&](const fs::path&, const auto&) -> bool { throw 42; });
  EXPECT_TRUE(unknown_log.Has("warning: failed to scan file '" + dir_.string() + "'. unknown error"));
}

TEST_F(ScanTest, NonAsciiNames) {
  // The expected path below is the same name written as UTF-8 bytes in generic form.
  Touch(dir_ / fs::path(u8"s1/\u00FCber/\u65E5\u672C.txt"));
  EXPECT_THAT(Run("*", 1, 0), ::testing::Contains("s1/\xC3\xBC" "ber/\xE6\x97\xA5\xE6\x9C\xAC.txt"));
}

TEST_F(ScanTest, NeverFollowsFolderLinks) {
  const fs::path outside = root_.path() / "outside";
  // Thirty files sit outside the tree, so following either link would push the count well past the
  // five files in the tree.
  for (int i = 0; i < 30; ++i) Touch(outside / ("f" + std::to_string(i) + ".txt"));
  fs::create_directory_symlink(outside, dir_ / "link");
  ASSERT_TRUE(winhost::CreateJunctionW(PathToWString(dir_ / "s1" / "junction"), PathToWString(outside)));
  const auto files = Run("*", 1, 0);
  EXPECT_EQ(files.size(), 5u);
  EXPECT_THAT(Run("*", 1, 1), ::testing::IsSupersetOf({"link", "s1/junction"}));  // reported, not entered
}

TEST_F(ScanTest, Interruption) {
  // From the callback: logged and passed on.
  Logging::testing::LogCapture log;
  // boost::thread_interrupted from the callback is logged against the start folder and rethrown.
  // Other exceptions are only logged.
  EXPECT_THROW(Scan({dir_, "*", 1, 0}, [](const fs::path&, const auto&) -> bool { throw boost::thread_interrupted(); }),
               boost::thread_interrupted);
  EXPECT_TRUE(log.Has("warning: scan interrupted file '" + dir_.string() + "'."));

  // Requested on the scanning thread: the scan ends at its next folder.
  std::atomic<bool> go{false};
  std::atomic<int> outcome{0};
  std::atomic<int> calls{0};
  // The worker spins until go is set, so interrupt() is requested before Scan begins. The scan
  // must end with thread_interrupted before the callback is ever called.
  boost::thread worker([&] {
    while (!go) boost::this_thread::yield();
    try {
      Scan({dir_, "*", 1, 0}, [&](const fs::path&, const auto&) { return ++calls > 0; });
      outcome = 1;
    } catch (const boost::thread_interrupted&) {
      outcome = 2;
    }
  });
  // The interruption is requested while the worker is still held in its wait loop.
  worker.interrupt();
  go = true;
  worker.join();
  EXPECT_EQ(outcome, 2);
  // No call was made: the scan stopped before it reported its first entry.
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace FilesystemHelper
