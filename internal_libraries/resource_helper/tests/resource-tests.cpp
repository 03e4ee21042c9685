/*
 * Tests resource reading and extraction against resources registered in a scoped host root.
 * Resource names and types match whatever their case, while entry names inside the archive match
 * only with the same case, and each failure yields an exact message.
 */
#include <gtest/gtest.h>

#include "resource_helper/extractor.h"
#include "resource_helper/resource.h"
#include "test-archives.h"
#include "winhost/resources.h"
#include "winhost/testing/scoped-host-root.h"

namespace ResourceHelper {
namespace {

using namespace ArchiveHelper::testing;
using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Binary content with a NUL inside.
constexpr char kCatalogue[] = "\xde\x12\x04\x95 catalogue\0bytes";
// sizeof counts the terminating NUL, so one is subtracted; the explicit length keeps the embedded
// NUL in the string.
const std::string kCatalogueBytes(kCatalogue, sizeof kCatalogue - 1);

TEST(ReadResource, CopiesTheBytesOrNamesTheFailure) {
  winhost::testing::ScopedHostRoot root;
  winhost::RegisterResource(winhost::RT_RCDATA, std::wstring(L"VERSION"), BytesOf("11.0.20575.1481"));
  winhost::RegisterResource(std::wstring(L"TEXTS"), std::wstring(L"Greeting"), BytesOf("hello"));
  winhost::RegisterResource(winhost::RT_RCDATA, std::wstring(L"EMPTY"), {});

  // Registered as "VERSION" under RT_RCDATA and found as "version" with type 10, so the lookup
  // ignores case and the numeric type 10 matches RT_RCDATA.
  EXPECT_EQ(ReadResource(L"version", std::uint16_t{10}), BytesOf("11.0.20575.1481"));
  EXPECT_EQ(ReadResource(L"GREETING", std::wstring(L"texts")), BytesOf("hello"));
  EXPECT_EQ(ErrorOf([] { ReadResource(L"COMMAND", std::uint16_t{10}); }), "failed to find resource");
  // An empty resource passes the find, load and lock steps and fails only at the size check, which
  // appends the host's last error code.
  EXPECT_EQ(ErrorOf([] { ReadResource(L"EMPTY", std::uint16_t{10}); }), "failed to get size of resource. error=1812");
}

TEST(Extractor, GivesTheEntryNamedExactly) {
  winhost::testing::ScopedHostRoot root;
  WriteTextFile(root.path() / "tree/config.json", R"({"languages":["English"]})");
  WriteTextFile(root.path() / "tree/German.mo", kCatalogueBytes);
  // Because the folder is zipped from inside, the two files sit at the archive root under their
  // bare names.
  auto archive = ZipFolder(root.path() / "tree", root.path() / "localization.zip", "-9");
  auto bytes = BytesOf(ReadTextFile(archive));
  winhost::RegisterResource(winhost::RT_RCDATA, std::wstring(L"LOCALIZATION"), bytes);
  winhost::RegisterResource(winhost::RT_RCDATA, std::wstring(L"NOT.ZIP"), BytesOf("plain text"));
  winhost::RegisterResource(winhost::RT_RCDATA, std::wstring(L"DAMAGED.ZIP"),
                            BytesOf(ReadTextFile(MakeDamagedArchive("crc", root.path() / "crc.zip"))));

  EXPECT_EQ(Extractor::Extract(10, L"localization", "config.json"), BytesOf(R"({"languages":["English"]})"));
  EXPECT_EQ(Extractor::Extract(10, L"localization", "German.mo"),
            BytesOf(kCatalogueBytes));

  struct Case {
    const wchar_t* resource;
    const char* entry;
    const char* error;
  };
  // "german.mo" differs from the stored "German.mo" only in case, so it is not found; SCITER.ZIP
  // was never registered, so its lookup fails first.
  for (const auto& test : {Case{L"LOCALIZATION", "german.mo", "no item in archive"},
                           Case{L"LOCALIZATION", "Turkish.mo", "no item in archive"},
                           Case{L"NOT.ZIP", "config.json", "failed to create zip archive from buffer"},
                           Case{L"DAMAGED.ZIP", "bad.txt", "failed to read archive entry. name=bad.txt"},
                           Case{L"SCITER.ZIP", "sciter.dll", "failed to find resource"}}) {
    // Labels each failure with its entry name, since one loop covers every case.
    SCOPED_TRACE(test.entry);
    EXPECT_EQ(ErrorOf([&] { Extractor::Extract(10, test.resource, test.entry); }), test.error);
  }
}

}  // namespace
}  // namespace ResourceHelper
