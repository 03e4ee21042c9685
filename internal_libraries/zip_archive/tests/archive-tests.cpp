#include "zip_archive/archive.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "winhost/testing/scoped-host-root.h"

// The index whose metadata libzip is made to fail reading (-1: none). Real archives cannot make
// it fail once opened, so the library's function is wrapped here.
static std::atomic<long long> failing_stat_index{-1};

extern "C" int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
  using Real = int (*)(zip_t*, zip_uint64_t, zip_flags_t, zip_stat_t*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "zip_stat_index"));
  if (static_cast<long long>(index) == failing_stat_index) return -1;
  return real(archive, index, flags, stat);
}

namespace zip_archive {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes that deflate cannot shrink much, so a file spans several read chunks either way.
Bytes Noise(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

// The files of the sample tree, by the names the archive stores.
std::map<std::string, Bytes> SampleFiles() {
  return {{"top.txt", Text("top level\n")},
          {"a/b/c/deep.txt", Text("nested three levels\n")},
          {"a/empty.txt", {}},
          {"\xc3\xbcnicode/\xe6\x96\x87\xe4\xbb\xb6.txt", Text("utf-8 name\n")},
          {"big.bin", Noise(1'300'000)}};
}

// Zips the sample tree (plus the empty folder "hollow") with Info-ZIP; level 0 stores, 9 deflates.
fs::path MakeSampleArchive(const fs::path& work, int level) {
  auto tree = work / "tree";
  for (const auto& [name, bytes] : SampleFiles()) WriteFile(tree / name, bytes);
  fs::create_directories(tree / "hollow");
  auto archive = work / "sample.zip";
  auto result = winhost::testing::RunCommand("cd '" + tree.string() + "' && " ZIP_EXE " -q -r -" +
                                             std::to_string(level) + " '" + archive.string() + "' .");
  if (result.status != 0) throw std::runtime_error("zip failed");
  return archive;
}

class ArchiveRead : public ::testing::TestWithParam<int> {
 protected:
  winhost::testing::ScopedHostRoot root_;
};

TEST_P(ArchiveRead, ListsAndReadsWhatZipStoredFromFileAndFromMemory) {
  auto path = MakeSampleArchive(root_.path(), GetParam());
  auto bytes = ReadFile(path);
  std::unique_ptr<Archive> opened[] = {Archive::OpenFile(path), Archive::OpenBuffer(bytes.data(), bytes.size())};
  for (auto& archive : opened) {
    ASSERT_NE(archive, nullptr);
    std::map<std::string, Bytes> files;
    std::vector<std::string> folders;
    for (const auto& entry : archive->GetEntries()) {
      if (entry.IsDirectory()) {
        folders.push_back(entry.name);
        EXPECT_EQ(entry.size, 0u);
        continue;
      }
      Bytes streamed;
      archive->ReadEntry(entry, 0x80000, [&](const std::uint8_t* data, std::size_t size) {
        EXPECT_LE(size, 0x80000u);
        streamed.insert(streamed.end(), data, data + size);
      });
      EXPECT_EQ(archive->ReadEntry(entry), streamed) << entry.name;
      files[entry.name] = streamed;
    }
    EXPECT_EQ(files, SampleFiles());
    EXPECT_THAT(folders, ::testing::UnorderedElementsAre("a/", "a/b/", "a/b/c/", "\xc3\xbcnicode/", "hollow/"));
  }
}

INSTANTIATE_TEST_SUITE_P(StoredAndDeflated, ArchiveRead, ::testing::Values(0, 9));

TEST(Archive, NoArchiveGivesNull) {
  winhost::testing::ScopedHostRoot root;
  // An empty file is no empty archive: it is what a download that brought nothing leaves. A
  // folder's reads fail (on most file systems with an exception, which must not cross libzip).
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } files[] = {
      {"plain text", [](const fs::path& path) { WriteFile(path, Text("not a zip file at all")); }},
      {"missing", [](const fs::path&) {}},
      {"empty file", [](const fs::path& path) { WriteFile(path, {}); }},
      {"folder", [](const fs::path& path) { fs::create_directories(path); }},
  };
  for (const auto& file : files) {
    const auto path = root.path() / file.name;
    file.make(path);
    EXPECT_EQ(Archive::OpenFile(path), nullptr) << file.name;
  }
  auto garbage = Text("PK\x03\x04 but nothing after");
  EXPECT_EQ(Archive::OpenBuffer(garbage.data(), garbage.size()), nullptr);

  // Cut before the central directory: nothing to list.
  auto whole = ReadFile(MakeSampleArchive(root.path(), 9));
  EXPECT_EQ(Archive::OpenBuffer(whole.data(), whole.size() / 2), nullptr);
}

TEST(Archive, DamagedContentFailsTheReadInsteadOfGivingShortContent) {
  winhost::testing::ScopedHostRoot root;
  auto bytes = ReadFile(MakeSampleArchive(root.path(), 0));
  // Stored data appears verbatim: flip one byte of it, so only the CRC can tell.
  auto marker = Text("nested three levels");
  auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
  ASSERT_NE(at, bytes.end());
  *at ^= 0x20;
  auto archive = Archive::OpenBuffer(bytes.data(), bytes.size());
  ASSERT_NE(archive, nullptr);
  for (const auto& entry : archive->GetEntries()) {
    if (entry.name != "a/b/c/deep.txt") {
      EXPECT_NO_THROW(archive->ReadEntry(entry)) << entry.name;
      continue;
    }
    EXPECT_THROW(
        {
          try {
            archive->ReadEntry(entry);
          } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "failed to read archive entry. name=a/b/c/deep.txt");
            throw;
          }
        },
        Error);
  }
  archive->Close();
  EXPECT_THROW(archive->ReadEntry(Entry{"top.txt", 0, 10}), Error);
}

// The file's read errors reach libzip as errors: each entry then fails or comes out whole.
TEST(Archive, AFileCutShortAfterItWasOpenedFailsTheReadsItCannotServe) {
  winhost::testing::ScopedHostRoot root;
  const auto path = MakeSampleArchive(root.path(), 9);
  auto archive = Archive::OpenFile(path);
  ASSERT_NE(archive, nullptr);
  fs::resize_file(path, 100);
  const auto expected = SampleFiles();
  int failed = 0;
  for (const auto& entry : archive->GetEntries()) {
    if (entry.IsDirectory()) continue;
    try {
      EXPECT_EQ(archive->ReadEntry(entry), expected.at(entry.name)) << entry.name;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "failed to read archive entry. name=" + entry.name);
      ++failed;
    }
  }
  EXPECT_GT(failed, 0);
}

TEST(Archive, EntryWhoseMetadataCannotBeReadFailsTheListing) {
  winhost::testing::ScopedHostRoot root;
  auto archive = Archive::OpenFile(MakeSampleArchive(root.path(), 9));
  ASSERT_NE(archive, nullptr);
  ASSERT_GT(archive->GetEntries().size(), 3u);
  failing_stat_index = 2;
  try {
    archive->GetEntries();
    ADD_FAILURE() << "an entry was left out silently";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "failed to read archive entry. index=2");
  }
  failing_stat_index = -1;
}

// Read calls this process has made so far, as the system counts them.
std::uint64_t ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  throw std::runtime_error("no read count");
}

// libzip inflates in pieces of a few KiB and seeks to each one: read piece by piece, a 1.3 MB
// archive took over 300 reads and 150 seeks.
TEST(Archive, AnArchiveFileIsReadInLargeBlocks) {
  winhost::testing::ScopedHostRoot root;
  const auto path = MakeSampleArchive(root.path(), 9);
  ASSERT_GT(fs::file_size(path), 1'000'000u);
  const auto before = ReadCalls();
  auto archive = Archive::OpenFile(path);
  ASSERT_NE(archive, nullptr);
  std::size_t bytes = 0;
  for (const auto& entry : archive->GetEntries()) bytes += archive->ReadEntry(entry).size();
  EXPECT_EQ(bytes, 1'300'000u + 10 + 20 + 11);
  EXPECT_LT(ReadCalls() - before, 16u);
}

class CountingListener : public ProgressListener {
 public:
  void progression(double) override { ++calls; }
  int cancel() override {
    ++calls;
    return 0;
  }
  int calls = 0;
};

TEST(Archive, ListenersAreNotConsultedWhileReading) {
  winhost::testing::ScopedHostRoot root;
  CountingListener listener;
  {
    auto archive = Archive::OpenFile(MakeSampleArchive(root.path(), 9));
    ASSERT_NE(archive, nullptr);
    archive->AddProgressListener(&listener);
    for (const auto& entry : archive->GetEntries()) archive->ReadEntry(entry);
  }
  EXPECT_EQ(listener.calls, 0);
}

}  // namespace
}  // namespace zip_archive
