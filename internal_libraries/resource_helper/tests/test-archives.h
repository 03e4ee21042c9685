#pragma once
// Archives for the tests: real ones made by Info-ZIP, damaged ones made by a script.
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "winhost/testing/test-files.h"

namespace ArchiveHelper::testing {

// A path as one shell word.
std::string Quoted(const std::filesystem::path& path);

using winhost::testing::ReadTextFile;
using winhost::testing::WriteTextFile;

// Everything below `folder`: relative path -> content, or "<folder>".
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);

// Zips the content of `folder` with Info-ZIP and the given options.
std::filesystem::path ZipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                                const std::string& options);

// An archive of tests/data/make-damaged-zip.py ("name:../x", "crc", "short", "truncated").
std::filesystem::path MakeDamagedArchive(const std::string& kind, const std::filesystem::path& archive);
// One archive for each list of names, the names between "first.txt" and "after.txt", in `folder`,
// made by one run of the script (starting it once per archive is slow on a busy machine). The
// archives' paths, in the lists' order.
std::vector<std::filesystem::path> MakeArchivesNamed(const std::vector<std::vector<std::string>>& names,
                                                     const std::filesystem::path& folder);

// The message of the std::runtime_error that `call` throws, or "<none>".
template <typename Call>
std::string ErrorOf(Call&& call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "<none>";
}

}  // namespace ArchiveHelper::testing
