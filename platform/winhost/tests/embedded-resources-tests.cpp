/*
 * Checks that resources embedded in the test executable can be found, loaded and read back through
 * FindResourceW, LoadResource, LockResource and SizeofResource. The resource type may be a
 * predefined number or a text name.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "winhost/resources.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

// Returns the resource's bytes as a string, or the marker <missing> when FindResourceW finds
// nothing, so a failed lookup still compares unequal. The call takes the name before the type.
std::string Read(const ResourceId& type, const ResourceId& name) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return "<missing>";
  auto data = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return std::string(data, SizeofResource(module, found));
}

// This test executable embeds tests/data/embedded-resource.txt twice (see the CMakeLists).
TEST(EmbeddedResources, FileEmbeddedAtBuildTimeIsFoundByNumberOrTextType) {
  testing::ScopedHostRoot root;
  // The file on disk is the reference that each embedded copy must equal byte for byte.
  std::ifstream in(GW_TEST_DATA_DIR "/embedded-resource.txt", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(Read(RT_RCDATA, std::wstring(L"embedded-test")), file);
  EXPECT_EQ(Read(std::wstring(L"TestData"), std::wstring(L"SECOND")), file);
}

}  // namespace
}  // namespace winhost
