/*
 * Checks GetFileAttributesW. A folder reports FILE_ATTRIBUTE_DIRECTORY and a file
 * FILE_ATTRIBUTE_ARCHIVE, including one with a non-ASCII name. A missing last component gives
 * ERROR_FILE_NOT_FOUND, while a path through a file or a missing folder gives
 * ERROR_PATH_NOT_FOUND. An injected fault gives INVALID_FILE_ATTRIBUTES with its code.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-attributes.h"
#include "winhost/files.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {

TEST(FileAttributes, FolderFileMissingAndUncheckable) {
  testing::ScopedHostRoot root;
  const auto file = root.path() / "f\u00e9.txt";
  std::ofstream(file) << "x";

  EXPECT_EQ(GetFileAttributesW(FromPath(root.path())), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(L"" + FromPath(root.path()) + L"/f\u00e9.txt"), FILE_ATTRIBUTE_ARCHIVE);

  EXPECT_EQ(GetFileAttributesW(FromPath(root.path()) + L"/missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A file used as a folder on the way counts as a missing path, not a missing file.
  EXPECT_EQ(GetFileAttributesW(FromPath(root.path()) + L"/f\u00e9.txt/below"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(FromPath(root.path()) + L"/missing/below"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  InjectFault({"GetFileAttributesW", root.path().string(), ERROR_ACCESS_DENIED, 1});
  EXPECT_EQ(GetFileAttributesW(FromPath(root.path())), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace winhost
