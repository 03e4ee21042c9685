/*
 * Builds test archives with external tools and reads results back. zip packs a folder, a Python
 * script writes damaged archives or archives with given names, and Snapshot turns a folder tree
 * into a map for comparison. Each tool runs as a shell command, and a non-zero exit status throws.
 */
#include "test-archives.h"

#include <fstream>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "winhost/testing/scoped-host-root.h"

namespace ArchiveHelper::testing {
namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  // A missing folder yields an empty map, not an error, so a destination that was never created
  // compares as empty.
  if (!fs::exists(folder)) return tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    auto name = fs::relative(item.path(), folder).string();
    // Keys are paths relative to the folder; folders map to "<folder>" and files to their
    // contents.
    tree[name] = item.is_directory() ? "<folder>" : ReadTextFile(item.path());
  }
  return tree;
}

fs::path ZipFolder(const fs::path& folder, const fs::path& archive, const std::string& options) {
  // Running zip from inside the folder and packing "." keeps entry names relative to that folder.
  auto result = winhost::testing::RunCommand("cd " + Quoted(folder) + " && " ZIP_EXE " -q -r " + options + " " +
                                             Quoted(archive) + " .");
  if (result.status != 0) throw std::runtime_error("zip failed");
  return archive;
}

namespace {

void RunScript(const std::vector<std::pair<std::string, fs::path>>& archives) {
  std::string command = PYTHON3_EXE " " GW_TEST_DATA_DIR "/make-damaged-zip.py";
  // Each archive adds a kind and a quoted path, so one script run can write several archives.
  for (const auto& [kind, archive] : archives) command += " '" + kind + "' " + Quoted(archive);
  if (winhost::testing::RunCommand(command).status != 0) throw std::runtime_error("script failed");
}

}  // namespace

fs::path MakeDamagedArchive(const std::string& kind, const fs::path& archive) {
  RunScript({{kind, archive}});
  return archive;
}

std::vector<fs::path> MakeArchivesNamed(const std::vector<std::vector<std::string>>& names, const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<std::pair<std::string, fs::path>> archives;
  // Archive i goes to i.zip, with its names passed as a compact JSON array; the returned paths
  // keep the same order.
  for (std::size_t i = 0; i < names.size(); ++i) {
    // ASCII only, so that the names pass the shell and the script's argument decoding unchanged.
    archives.emplace_back("names:" + nlohmann::json(names[i]).dump(-1, ' ', true), folder / (std::to_string(i) + ".zip"));
  }
  RunScript(archives);
  std::vector<fs::path> paths;
  for (const auto& archive : archives) paths.push_back(archive.second);
  return paths;
}

}  // namespace ArchiveHelper::testing
