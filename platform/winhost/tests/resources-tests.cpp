/*
 * Checks that resources reach a program through FindResourceW, LoadResource, LockResource and
 * SizeofResource, whether they were registered at run time, replaced or hidden by files in an
 * override folder, or embedded in the executable at build time. Each test opens a ScopedHostRoot
 * before touching resources, and Read turns every lookup into either the resource's bytes or the
 * marker "<missing>".
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "winhost/errors.h"
#include "winhost/resources.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

// Looks in the running executable's own module. The length comes from SizeofResource because
// resource data carries no terminating NUL. A failed FindResourceW yields "<missing>" and leaves
// GetLastError for the caller to check.
std::string Read(const ResourceId& type, const ResourceId& name) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return "<missing>";
  auto data = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return std::string(data, SizeofResource(module, found));
}

TEST(Resources, LookedUpByTypeAndNameWithoutRegardToCase) {
  testing::ScopedHostRoot root;
  RegisterResource(RT_RCDATA, std::wstring(L"VERSION"), {'1', '1', '.', '0'});
  EXPECT_EQ(Read(RT_RCDATA, std::wstring(L"version")), "11.0");
  EXPECT_EQ(Read(RT_RCDATA, std::wstring(L"COMMAND")), "<missing>");
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // A name that differs only in case replaces the earlier entry, so the read gives "2" and not
  // "11.0".
  RegisterResource(RT_RCDATA, std::wstring(L"Version"), {'2'});
  EXPECT_EQ(Read(RT_RCDATA, std::wstring(L"VERSION")), "2");
  RemoveResource(RT_RCDATA, std::wstring(L"VERSION"));
  EXPECT_EQ(Read(RT_RCDATA, std::wstring(L"VERSION")), "<missing>");
}

TEST(Resources, OverrideFolderReplacesOrHides) {
  testing::ScopedHostRoot root;
  RegisterResource(RT_RCDATA, std::wstring(L"LOCALIZATION"), {'z'});
  RegisterResource(RT_RCDATA, std::wstring(L"SCITER.ZIP"), {'z'});
  // The subfolder is named for the numeric type; RT_RCDATA is 10.
  auto folder = root.path() / "resource-overrides/10";
  std::filesystem::create_directories(folder);
  // A lower-case file name still overrides the upper-case resource name.
  std::ofstream(folder / "localization") << "replaced";
  // An empty file with the ".missing" suffix hides the registered resource instead of replacing
  // it.
  std::ofstream(folder / "SCITER.ZIP.missing");
  EXPECT_EQ(Read(RT_RCDATA, std::wstring(L"LOCALIZATION")), "replaced");
  EXPECT_EQ(Read(RT_RCDATA, std::wstring(L"SCITER.ZIP")), "<missing>");
}

// This test executable embeds tests/data/embedded-resource.txt twice (see the CMakeLists).
TEST(EmbeddedResources, FileEmbeddedAtBuildTimeIsFoundByNumberOrTextType) {
  testing::ScopedHostRoot root;
  std::ifstream in(GW_TEST_DATA_DIR "/embedded-resource.txt", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(Read(RT_RCDATA, std::wstring(L"embedded-test")), file);
  // The second copy is registered under a text type rather than a numeric one.
  EXPECT_EQ(Read(std::wstring(L"TestData"), std::wstring(L"SECOND")), file);
}

}  // namespace
}  // namespace winhost
