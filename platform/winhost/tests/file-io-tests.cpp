/*
 * Tests the host's file calls on paths below the root a ScopedHostRoot gives. The calls covered
 * are creating, writing, reading, replacing, sizing and positioning files. The tests also check
 * the codes GetLastError leaves after a failure, and faults injected for one operation on one
 * path. Each test makes its own root, so the files of one test never reach another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-io.h"
#include "winhost/handles.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"
#include "winhost/testing/test-files.h"

namespace winhost {
namespace {

using winhost::testing::ReadTextFile;
namespace fs = std::filesystem;

TEST(FileIo, WriteReadAndReplace) {
  testing::ScopedHostRoot root;
  const fs::path target = root.path() / "target";
  const fs::path fresh = root.path() / "fresh";
  // Seeds target outside the host calls with content that the replace below must overwrite.
  std::ofstream(target) << "old";

  HANDLE out = CreateFileW(FromPath(fresh), GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(out, "new text", 8, &written));
  EXPECT_EQ(written, 8u);
  EXPECT_TRUE(FlushFileBuffers(out));
  CloseHandle(out);
  // CREATE_NEW on a path that now exists fails instead of truncating the file, and leaves
  // ERROR_FILE_EXISTS.
  EXPECT_EQ(CreateFileW(FromPath(fresh), GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  // The first path is the file replaced and the second is the replacement. So target ends up
  // holding fresh's 8 bytes, and fresh is gone.
  ASSERT_TRUE(ReplaceFileW(FromPath(target), FromPath(fresh)));
  EXPECT_EQ(ReadTextFile(target), "new text");
  EXPECT_FALSE(fs::exists(fresh));
  // The replaced path need not exist: the call succeeds and moves target's content under the new
  // name.
  EXPECT_TRUE(ReplaceFileW(FromPath(root.path() / "was-missing"), FromPath(target)));

  HANDLE in = CreateFileW(FromPath(root.path() / "was-missing"), GENERIC_READ, OPEN_EXISTING);
  char buffer[16] = {};
  DWORD read = 0;
  // The 16-byte buffer is larger than the 8-byte file, so one read returns all 8 bytes. The next
  // read succeeds with 0 bytes, which is how end of file shows.
  EXPECT_TRUE(ReadFile(in, buffer, sizeof buffer, &read));
  EXPECT_EQ(std::string(buffer, read), "new text");
  EXPECT_TRUE(ReadFile(in, buffer, sizeof buffer, &read));
  EXPECT_EQ(read, 0u);
  std::int64_t size = 0;
  EXPECT_TRUE(GetFileSizeEx(in, &size));
  EXPECT_EQ(size, 8);
  CloseHandle(in);
  // After CloseHandle the value is stale, and calls on it fail with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(GetFileSizeEx(in, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(CreateFileW(FromPath(root.path() / "none"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing parent folder gives ERROR_PATH_NOT_FOUND, while a missing last component gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CreateFileW(FromPath(root.path() / "no/dir"), GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileIo, InjectedFailuresByPath) {
  testing::ScopedHostRoot root;
  const fs::path file = root.path() / "f";
  std::ofstream(file) << "x";
  // Each fault fires once, for its operation on this path only. So the second ReadFile below
  // succeeds and reads the seeded 'x'.
  InjectFault({.operation = "ReadFile", .target = file.string(), .code = ERROR_ACCESS_DENIED, .times = 1});
  InjectFault({.operation = "WriteFile", .target = file.string(), .code = 112, .times = 1});
  HANDLE h = CreateFileW(FromPath(file), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  char c;
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(h, &c, 1, &n));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(WriteFile(h, "y", 1, &n));
  EXPECT_EQ(GetLastError(), 112u);
  EXPECT_TRUE(ReadFile(h, &c, 1, &n));
  EXPECT_EQ(c, 'x');
  CloseHandle(h);
}

// A write that stops halfway yet succeeds says so only through `written`.
TEST(FileIo, ShortWriteReportsWhatWentThrough) {
  testing::ScopedHostRoot root;
  const fs::path file = root.path() / "f";
  // The fault is keyed by the path string, so it can be set before the file exists. It makes the
  // first write store 3 of its 6 bytes, and the second write appends after those 3.
  InjectFault({.operation = "WriteFile:Short", .target = file.string(), .times = 1});
  HANDLE h = CreateFileW(FromPath(file), GENERIC_WRITE, CREATE_NEW);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "abcdef", 6, &written));
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(WriteFile(h, "gh", 2, &written));
  EXPECT_EQ(written, 2u);
  CloseHandle(h);
  EXPECT_EQ(ReadTextFile(file), "abcgh");
}

// A gap left by moving past the end reads as zeros; the end is set where the position is.
TEST(FileIo, PositionAndEndOfFile) {
  testing::ScopedHostRoot root;
  const fs::path file = root.path() / "f";
  HANDLE h = CreateFileW(FromPath(file), GENERIC_WRITE, CREATE_NEW);
  DWORD written = 0;
  std::int64_t position = 0;
  EXPECT_TRUE(WriteFile(h, "ab", 2, &written));
  // Moves relative to position 2 by 3, giving 5. Writing 'c' there leaves bytes 2 to 4 as zeros.
  EXPECT_TRUE(SetFilePointerEx(h, 3, &position, FILE_CURRENT));
  EXPECT_EQ(position, 5);
  EXPECT_TRUE(WriteFile(h, "c", 1, &written));
  // Moves from 6 to 8 without writing, and SetEndOfFile makes the file 8 bytes long, ending in two
  // zeros.
  EXPECT_TRUE(SetFilePointerEx(h, 2, nullptr, FILE_CURRENT));
  EXPECT_TRUE(SetEndOfFile(h));
  // The negative absolute position is refused, and the final content shows the end of file did not
  // move.
  EXPECT_FALSE(SetFilePointerEx(h, -1, nullptr, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(h);
  EXPECT_EQ(ReadTextFile(file), std::string("ab\0\0\0c\0\0", 8));

  HANDLE reading = CreateFileW(FromPath(file), GENERIC_READ, OPEN_EXISTING);
  // A handle opened only for reading can't set the end of file.
  EXPECT_FALSE(SetEndOfFile(reading));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(reading);
}

}  // namespace
}  // namespace winhost
