#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "common_helpers/text.h"
#include "crypt-helper/sha256.h"
#include "filesystem_helper/tree-copy.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/links.h"
#include "winhost/testing/paused-call.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace FilesystemHelper {
namespace {
namespace fs = std::filesystem;
using winhost::testing::ReadTextFile;
using winhost::testing::SnapshotTree;
using winhost::testing::WriteTextFile;

std::wstring WidePath(const fs::path& path) { return PathToWString(path); }

class TreeCopy : public ::testing::Test {
 protected:
  TreeCopy() {
    WriteTextFile(elsewhere_ / "b.txt", "elsewhere");
    elsewhere_before_ = SnapshotTree(elsewhere_);
    rules_.accept = [this](const OpenEntry& entry) { return refused_names_.count(entry.path().filename()) == 0; };
    rules_.refuse_link = [this](const fs::path& path, const fs::path&) { refused_links_.insert(path); };
  }

  winhost::testing::ScopedHostRoot root_;
  const fs::path source_ = root_.path() / "ProgramData" / "Old" / "settings";
  const fs::path target_ = root_.path() / "ProgramData" / "New" / "settings";
  const fs::path elsewhere_ = root_.path() / "Program Files" / "Elsewhere";
  std::map<std::string, std::string> elsewhere_before_;
  std::set<fs::path> refused_names_;
  std::set<fs::path> refused_links_;
  CopyRules rules_;
};

TEST_F(TreeCopy, NothingThereIsOverwrittenAndNoLinkIsGoneThrough) {
  WriteTextFile(source_ / "a.txt", "a");
  WriteTextFile(source_ / "sub" / "b.txt", "b");
  WriteTextFile(source_ / "secret.txt", "s");
  WriteTextFile(source_ / "sub2" / "c.txt", "c");
  ASSERT_TRUE(winhost::CreateJunctionW(WidePath(source_ / "junction"), WidePath(elsewhere_)));
  ASSERT_TRUE(winhost::CreateSymbolicLinkW(WidePath(source_ / "file-link"), WidePath(elsewhere_ / "b.txt"), 0));
  WriteTextFile(target_ / "a.txt", "mine");
  WriteTextFile(target_ / "sub" / "b.txt.copying", "half of a copy cut short");
  ASSERT_TRUE(winhost::CreateJunctionW(WidePath(target_ / "sub2"), WidePath(elsewhere_)));
  refused_names_ = {"secret.txt"};

  std::error_code error;
  EXPECT_FALSE(CopyWithoutOverwriting(source_, target_, rules_, error));
  EXPECT_EQ(error, std::errc::operation_not_permitted);
  const std::map<std::string, std::string> copied = {
      {"a.txt", "mine"}, {"sub", "folder"}, {"sub/b.txt", "b"}, {"sub2", "link " + elsewhere_.string()}};
  EXPECT_EQ(SnapshotTree(target_), copied);
  EXPECT_EQ(refused_links_, (std::set<fs::path>{source_ / "junction", source_ / "file-link", target_ / "sub2"}));
  EXPECT_EQ(SnapshotTree(elsewhere_), elsewhere_before_);

  // A single file, its target's folders made on the way.
  EXPECT_TRUE(CopyWithoutOverwriting(source_ / "a.txt", root_.path() / "ProgramData" / "Made" / "a.txt", rules_, error));
  EXPECT_EQ(ReadTextFile(root_.path() / "ProgramData" / "Made" / "a.txt"), "a");
}

// A folder of the source swapped for a junction as the copy opens it: the copy gets the junction,
// which it refuses, and reads nothing where it leads.
TEST_F(TreeCopy, AFolderSwappedForAJunctionIsNotGoneThrough) {
  WriteTextFile(source_ / "sub" / "b.txt", "b");
  winhost::testing::PausedCall pause("NtCreateFile", (source_ / "sub").string());
  std::error_code error;
  bool copied = true;
  std::thread copy([&] { copied = CopyWithoutOverwriting(source_, target_, rules_, error); });
  const bool reached = pause.WaitUntilReached(std::chrono::seconds(20));
  const bool swapped = reached && winhost::MoveFileExW(WidePath(source_ / "sub"), WidePath(source_ / "moved").c_str(), 0) &&
                       winhost::CreateJunctionW(WidePath(source_ / "sub"), WidePath(elsewhere_));
  pause.Release();
  copy.join();
  ASSERT_TRUE(swapped);
  EXPECT_FALSE(copied);
  EXPECT_EQ(refused_links_, (std::set<fs::path>{source_ / "sub"}));
  EXPECT_TRUE(SnapshotTree(target_).empty());
  EXPECT_EQ(SnapshotTree(elsewhere_), elsewhere_before_);
}

// Runs of zeros (the copy passes over them) at the start, inside and at the end, and a write that
// goes short: the copy holds every byte, or fails and leaves nothing under the name.
TEST_F(TreeCopy, ACopyHoldsEveryByteOrFails) {
  std::string content(3 * OpenEntry::kBlockSize + 5, '\0');
  content[OpenEntry::kBlockSize + 7] = 'x';
  content[2 * OpenEntry::kBlockSize] = 'y';
  WriteTextFile(source_ / "sparse.bin", content);
  WriteTextFile(source_ / "short.txt", "a write that goes short");
  winhost::InjectFault({.operation = "WriteFile:Short", .target = (target_ / "short.txt.copying").string()});

  std::error_code error;
  EXPECT_FALSE(CopyWithoutOverwriting(source_, target_, rules_, error));
  EXPECT_EQ(error, std::errc::io_error);
  EXPECT_EQ(ReadTextFile(target_ / "sparse.bin"), content);
  EXPECT_FALSE(fs::exists(target_ / "short.txt"));
  EXPECT_FALSE(fs::exists(target_ / "short.txt.copying"));
}

// Each copy is told of with what it was given while it is still under its passing name; one that
// is refused then never takes its name.
TEST_F(TreeCopy, EachCopyIsToldOfBeforeItTakesItsName) {
  const std::string content(OpenEntry::kBlockSize + 3, 'c');
  WriteTextFile(source_ / "a.bin", content);
  WriteTextFile(source_ / "refused.txt", "r");
  std::map<fs::path, CopiedFile> told;
  rules_.before_naming = [&](const OpenEntry& file, const CopiedFile& copied) {
    const fs::path copy = target_ / file.path().filename();
    EXPECT_TRUE(fs::exists(PassingName(copy)));
    EXPECT_FALSE(fs::exists(copy));
    told[file.path()] = copied;
    return file.path().filename() != "refused.txt";
  };

  std::error_code error;
  EXPECT_FALSE(CopyWithoutOverwriting(source_, target_, rules_, error));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[source_ / "a.bin"].size, content.size());
  EXPECT_EQ(told[source_ / "a.bin"].sha256, Sha256Hex(content));
  EXPECT_EQ(SnapshotTree(target_), (std::map<std::string, std::string>{{"a.bin", content}}));
}

// What the rules leave out is neither copied nor a failure, the top included; each copy that took
// its name is told of afterwards.
TEST_F(TreeCopy, WhatIsLeftOutFailsNothingAndEachNamedCopyIsToldOf) {
  WriteTextFile(source_ / "a.txt", "a");
  WriteTextFile(source_ / "his" / "b.txt", "b");
  WriteTextFile(source_ / "his.txt", "h");
  rules_.leave_out = [&](const OpenEntry& entry) { return entry.path().filename().string().starts_with("his"); };
  std::set<fs::path> named;
  rules_.after_naming = [&](const OpenEntry& file, const CopiedFile&) {
    EXPECT_TRUE(fs::exists(target_ / file.path().filename()));
    named.insert(file.path());
  };

  std::error_code error;
  EXPECT_TRUE(CopyWithoutOverwriting(source_, target_, rules_, error)) << error.message();
  EXPECT_EQ(SnapshotTree(target_), (std::map<std::string, std::string>{{"a.txt", "a"}}));
  EXPECT_EQ(named, (std::set<fs::path>{source_ / "a.txt"}));
  EXPECT_TRUE(CopyWithoutOverwriting(source_ / "his", target_ / "his", rules_, error));
  EXPECT_FALSE(fs::exists(target_ / "his"));
}

}  // namespace
}  // namespace FilesystemHelper
