#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "resource_helper/zip-archive.h"
#include "resource_helper/zip.h"
#include "test-archives.h"
#include "winhost/disk-space.h"
#include "winhost/testing/scoped-host-root.h"

namespace ArchiveHelper {
namespace {

namespace fs = std::filesystem;
using namespace ArchiveHelper::testing;
using winhost::testing::RunCommand;

class UnpackLikeUnzip : public ::testing::TestWithParam<const char*> {
 protected:
  winhost::testing::ScopedHostRoot root_;
};

TEST_P(UnpackLikeUnzip, BothUnpackersGiveWhatUnzipGives) {
  auto tree = root_.path() / "tree";
  WriteTextFile(tree / "top.txt", "top\n");
  WriteTextFile(tree / "a/b/c/deep.txt", "deep\n");
  WriteTextFile(tree / "a/empty.txt", "");
  WriteTextFile(tree / "\xc3\xbcnicode/\xe6\x96\x87\xe4\xbb\xb6.txt", "utf-8 name\n");
  std::string big;
  for (int i = 0; i < 150'000; ++i) big += std::to_string(i * 7919 % 100'003) + ",";  // several 512 KiB chunks
  WriteTextFile(tree / "a/big.txt", big);
  fs::create_directories(tree / "hollow/inner");
  auto archive = ZipFolder(tree, root_.path() / "app.zip", GetParam());

  auto expected = root_.path() / "by-unzip";
  ASSERT_EQ(RunCommand(UNZIP_EXE " -q " + Quoted(archive) + " -d " + Quoted(expected)).status, 0);
  ASSERT_GT(Snapshot(expected).size(), 8u);

  Zip::UnpackArchive(archive, root_.path() / "by-unpack");
  EXPECT_EQ(Snapshot(root_.path() / "by-unpack"), Snapshot(expected));

  int progress_calls = 0;
  ZipArchive::Extract({archive, root_.path() / "by-extract", [&](double) { ++progress_calls; }});
  EXPECT_EQ(Snapshot(root_.path() / "by-extract"), Snapshot(expected));
  EXPECT_EQ(progress_calls, 0);  // reading reports no progress; the step engine reports around it

  // Unpacking again over the result replaces the files.
  WriteTextFile(root_.path() / "by-unpack/top.txt", "changed since, and longer than before\n");
  Zip::UnpackArchive(archive, root_.path() / "by-unpack");
  EXPECT_EQ(Snapshot(root_.path() / "by-unpack"), Snapshot(expected));
}

// Stored, deflated, and deflated without folder entries (a/b/c/deep.txt alone makes its folders).
INSTANTIATE_TEST_SUITE_P(ZipOptions, UnpackLikeUnzip, ::testing::Values("-0", "-9", "-9 -D"));

// An archive whose `names` stand between "first.txt" and "after.txt", refused for `refused`.
struct RefusedArchive {
  std::vector<std::string> names;
  std::string refused;
};

// Each case as an archive of its own: both unpackers refuse it with `error` followed by the
// refused name, before anything is written.
void ExpectEachRefusedBeforeWriting(const std::vector<RefusedArchive>& cases, const std::string& error) {
  winhost::testing::ScopedHostRoot root;
  std::vector<std::vector<std::string>> names;
  for (const auto& refused : cases) names.push_back(refused.names);
  const auto archives = MakeArchivesNamed(names, root.path() / "archives");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].refused);
    auto destination = root.path() / "out" / std::to_string(i) / "dest";
    EXPECT_EQ(ErrorOf([&] { Zip::UnpackArchive(archives[i], destination); }), error + cases[i].refused);
    EXPECT_EQ(ErrorOf([&] { ZipArchive::Extract({archives[i], destination, {}}); }), error + cases[i].refused);
  }
  EXPECT_FALSE(fs::exists(root.path() / "out"));
  EXPECT_FALSE(fs::exists(root.path() / "x"));
  EXPECT_FALSE(fs::exists("/abs"));
}

// Names are read by the rules of Windows, the system the archives are made for.
TEST(Unpack, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
  std::vector<RefusedArchive> cases;
  for (const char* name :
       {"../x", "a/../../x", "/abs/x", "../", "..\\x", "a\\..\\..\\x", "\\abs\\x", "C:\\x", "C:/x", "c:x", "...\\x",
        ". ./x", "a\tb.txt", "x\x7f", "x\n",
        // devices, in any case, with any extension, with the end Windows drops
        "CON", "nul.txt", "Aux.tar.gz", "prn", "COM1", "com9.log", "LPT1", "lpt9", "a/con.txt", "Com1 .log", "con.",
        "NUL ", "a\\LPT3.x\\b.txt",
        // streams and drives anywhere in the name
        "a.txt:stream", "a/b:c.txt", "a:",
        // the other characters Windows refuses in a name
        "a<b.txt", "a>b.txt", "say \"hi\".txt", "a|b.txt", "why?.txt", "*.txt", "a/b?/c.txt"}) {
    cases.push_back({{name}, name});
  }
  ExpectEachRefusedBeforeWriting(cases, "invalid entry name. name=");
}

// Two entries Windows cannot both have: the second would silently replace the first, or fail
// half-way through the unpack. Names compare as Windows compares them.
TEST(Unpack, EntriesWindowsTakesForOneAreRefusedBeforeAnythingIsWritten) {
  ExpectEachRefusedBeforeWriting(
      {// the same name as "first.txt", spelled otherwise
       {{"FIRST.TXT"}, "FIRST.TXT"},
       {{"./first.txt"}, "./first.txt"},
       {{".\\First.txt"}, ".\\First.txt"},
       {{"first.txt."}, "first.txt."},
       {{"first.txt "}, "first.txt "},
       // letter case beyond Latin-1
       {{"\xD0\x94\xD0\xBE\xD0\xBC.txt", "\xD0\xB4\xD0\xBE\xD0\xBC.txt"}, "\xD0\xB4\xD0\xBE\xD0\xBC.txt"},
       {{"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.txt", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82.TXT"}, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82.TXT"},
       // a folder entry and a file of one name
       {{"a/", "A"}, "A"},
       // a file that another entry needs as a folder, in either order
       {{"first.txt/x.txt"}, "first.txt/x.txt"},
       {{"after.txt\\x.txt"}, "after.txt\\x.txt"},
       {{"a", "a/b.txt"}, "a/b.txt"},
       {{"a/b/c.txt", "A/B"}, "a/b/c.txt"},
       {{"\xD0\x94/x.txt", "\xD0\xB4"}, "\xD0\x94/x.txt"}},
      "duplicate entry name. name=");
}

TEST(Unpack, NamesThatOnlyResembleRefusedOnesAreUnpacked) {
  const std::vector<std::string> names = {"console.txt", "COM0",          "LPT10.txt",        "com1a.log",
                                          "nul_file",    "a/aux-notes/b.txt", "first.txt2/x.txt", "first.tx/x.txt"};
  winhost::testing::ScopedHostRoot root;
  std::vector<std::vector<std::string>> lists;
  for (const auto& name : names) lists.push_back({name});
  const auto archives = MakeArchivesNamed(lists, root.path() / "archives");
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    auto destination = root.path() / "out" / std::to_string(i);
    ZipArchive::Extract({archives[i], destination, {}});
    EXPECT_EQ(ReadTextFile(destination / names[i]), "must never be written\n");
  }
}

// The required files are found as Windows finds them; an archive without one writes nothing.
TEST(Unpack, AnArchiveWithoutARequiredFileIsRefusedBeforeAnythingIsWritten) {
  const struct {
    std::vector<std::string> names;  // between "first.txt" and "after.txt"
    const char* missing;             // the first required file not among the file entries
  } cases[] = {
      {{"App.exe", "Setup.exe"}, nullptr},       {{"app.EXE", "setup.exe"}, nullptr},
      {{"./App.exe", "Setup.exe"}, nullptr},     {{"App.exe.", "Setup.exe"}, nullptr},
      {{}, "App.exe"},                           {{"App.exe/", "Setup.exe"}, "App.exe"},
      {{"bin/App.exe", "Setup.exe"}, "App.exe"}, {{"App.exe.txt", "Setup.exe"}, "App.exe"},
      {{"App.exe"}, "Setup.exe"},                {{"App.exe", "Setup.exe/"}, "Setup.exe"},
  };
  winhost::testing::ScopedHostRoot root;
  std::vector<std::vector<std::string>> lists;
  for (const auto& c : cases) lists.push_back(c.names);
  const auto archives = MakeArchivesNamed(lists, root.path() / "archives");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto destination = root.path() / "out" / std::to_string(i);
    const auto error = ErrorOf([&] { ZipArchive::Extract({archives[i], destination, {}, {"App.exe", "Setup.exe"}}); });
    if (!cases[i].missing) {
      EXPECT_EQ(error, "<none>");
      EXPECT_EQ(ReadTextFile(destination / "after.txt"), "after the bad entry\n");
    } else {
      EXPECT_EQ(error, std::string("required file missing in archive. name=") + cases[i].missing);
      EXPECT_FALSE(fs::exists(destination));
    }
  }
}

TEST(Unpack, BackslashesSeparateFolders) {
  winhost::testing::ScopedHostRoot root;
  auto archive = MakeDamagedArchive("name:a\\b\\c.txt", root.path() / "windows.zip");
  Zip::UnpackArchive(archive, root.path() / "dest");
  EXPECT_EQ(Snapshot(root.path() / "dest"),
            (std::map<std::string, std::string>{{"a", "<folder>"},
                                                {"a/b", "<folder>"},
                                                {"a/b/c.txt", "must never be written\n"},
                                                {"after.txt", "after the bad entry\n"},
                                                {"first.txt", "written before the bad entry\n"}}));
}

// A damaged entry fails the unpack and leaves no file of its own behind; the entry before stays.
TEST(Unpack, DamagedArchivesFailWithAnError) {
  struct Case {
    const char* kind;
    const char* error;
  };
  for (const auto& test : {Case{"crc", "failed to read archive entry. name=bad.txt"},
                           Case{"short", "failed to read archive entry. name=short.txt"},
                           Case{"long", "failed to read archive entry. name=long.txt"},  // inflates past its size
                           Case{"truncated", "failed to open archive"}}) {
    SCOPED_TRACE(test.kind);
    winhost::testing::ScopedHostRoot root;
    auto archive = MakeDamagedArchive(test.kind, root.path() / "damaged.zip");
    EXPECT_EQ(ErrorOf([&] { ZipArchive::Extract({archive, root.path() / "dest", {}}); }), test.error);
    EXPECT_EQ(ErrorOf([&] { Zip::UnpackArchive(archive, root.path() / "dest2"); }), test.error);
    for (const char* destination : {"dest", "dest2"}) {
      auto files = Snapshot(root.path() / destination);
      if (std::string(test.kind) != "truncated") {
        EXPECT_EQ(files, (std::map<std::string, std::string>{{"first.txt", "written before the bad entry\n"}}));
      }
    }
  }
  winhost::testing::ScopedHostRoot root;
  EXPECT_EQ(ErrorOf([&] { Zip::UnpackArchive(root.path() / "missing.zip", root.path() / "dest"); }),
            "failed to open archive");
}

// A small archive can announce gigabytes: what it announces must fit before anything is written.
TEST(Unpack, ArchiveAnnouncingMoreThanTheFreeSpaceWritesNothing) {
  winhost::testing::ScopedHostRoot root;
  auto tree = root.path() / "tree";
  WriteTextFile(tree / "zeros.bin", std::string(2 * 1024 * 1024, '\0'));
  WriteTextFile(tree / "small.txt", "x");
  auto archive = ZipFolder(tree, root.path() / "bomb.zip", "-9 -D");
  ASSERT_LT(fs::file_size(archive), 10'000u);

  winhost::SetDiskFreeSpaceLimit(1024 * 1024);
  const std::string error = "not enough disk space. required=2097153. available=1048576";
  EXPECT_EQ(ErrorOf([&] { Zip::UnpackArchive(archive, root.path() / "out/dest"); }), error);
  EXPECT_EQ(ErrorOf([&] { ZipArchive::Extract({archive, root.path() / "out/dest", {}}); }), error);
  EXPECT_FALSE(fs::exists(root.path() / "out"));

  winhost::SetDiskFreeSpaceLimit(2 * 1024 * 1024 + 1);
  Zip::UnpackArchive(archive, root.path() / "out/dest");
  EXPECT_EQ(fs::file_size(root.path() / "out/dest/zeros.bin"), 2u * 1024 * 1024);
}

TEST(Unpack, TargetsThatCannotBeWrittenFailWithTheirPath) {
  winhost::testing::ScopedHostRoot root;
  auto tree = root.path() / "tree";
  WriteTextFile(tree / "x/file.txt", "content\n");
  auto archive = ZipFolder(tree, root.path() / "a.zip", "-D");

  // A folder where the file should go: the file cannot be created.
  auto destination = root.path() / "dest";
  fs::create_directories(destination / "x/file.txt");
  EXPECT_EQ(ErrorOf([&] { Zip::UnpackArchive(archive, destination); }),
            "failed to create file. path=" + (destination / "x/file.txt").string());

  // A file where a folder should go: the standard library's folder error.
  auto blocked = root.path() / "blocked";
  WriteTextFile(blocked / "x", "a file, not a folder");
  EXPECT_THROW(Zip::UnpackArchive(archive, blocked), fs::filesystem_error);

  // A full disk: the write fails, the unpacker must not report success.
  auto full = root.path() / "full";
  fs::create_directories(full / "x");
  fs::create_symlink("/dev/full", full / "x/file.txt");
  EXPECT_EQ(ErrorOf([&] { Zip::UnpackArchive(archive, full); }),
            "failed to write file. path=" + (full / "x/file.txt").string());
}

TEST(Unpack, StopRequestedBeforeTheCallWritesNothing) {
  winhost::testing::ScopedHostRoot root;
  auto tree = root.path() / "tree";
  WriteTextFile(tree / "one.txt", "1");
  auto archive = ZipFolder(tree, root.path() / "a.zip", "");

  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(Zip::UnpackArchive(archive, root.path() / "stopped", stop.get_token()), boost::thread_interrupted);
  EXPECT_FALSE(fs::exists(root.path() / "stopped"));
  Zip::UnpackArchive(archive, root.path() / "running", std::stop_source().get_token());
  EXPECT_EQ(ReadTextFile(root.path() / "running/one.txt"), "1");

  // The interruption request is only looked at: it stays pending for the caller.
  std::atomic<bool> interrupted_requested{false};
  bool threw = false;
  bool still_pending = false;
  boost::thread worker([&] {
    while (!interrupted_requested) std::this_thread::yield();
    try {
      ZipArchive::Extract({archive, root.path() / "interrupted", {}});
    } catch (const boost::thread_interrupted&) {
      threw = true;
    }
    still_pending = boost::this_thread::interruption_requested();
  });
  worker.interrupt();
  interrupted_requested = true;
  worker.join();
  EXPECT_TRUE(threw);
  EXPECT_TRUE(still_pending);
  EXPECT_FALSE(fs::exists(root.path() / "interrupted"));
}

TEST(Unpack, ListenersAnswerFromTheirStopRequest) {
  std::optional<std::stop_token> no_token;
  std::stop_source stop;
  std::optional<std::stop_token> token = stop.get_token();
  EXPECT_EQ(Zip::StdProgressListener(&no_token).cancel(), 0);
  EXPECT_EQ(Zip::StdProgressListener(&token).cancel(), 0);
  stop.request_stop();
  EXPECT_EQ(Zip::StdProgressListener(&token).cancel(), 1);

  std::vector<double> reported;
  ZipArchive::ProgressListener listener([&](double p) { reported.push_back(p); });
  listener.progression(0.25);
  ZipArchive::ProgressListener({}).progression(0.5);  // no callback: nothing to call
  EXPECT_THAT(reported, ::testing::ElementsAre(25.0));
  EXPECT_EQ(listener.cancel(), 0);  // not on an interrupted thread
}

}  // namespace
}  // namespace ArchiveHelper
