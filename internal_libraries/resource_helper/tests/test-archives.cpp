#include "test-archives.h"

#include <fstream>
#include <iterator>

#include "winhost/testing/scoped-host-root.h"

namespace ArchiveHelper::testing {
namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    auto name = fs::relative(item.path(), folder).string();
    tree[name] = item.is_directory() ? "<folder>" : ReadTextFile(item.path());
  }
  return tree;
}

fs::path ZipFolder(const fs::path& folder, const fs::path& archive, const std::string& options) {
  auto result = winhost::testing::RunCommand("cd " + Quoted(folder) + " && " ZIP_EXE " -q -r " + options + " " +
                                             Quoted(archive) + " .");
  if (result.status != 0) throw std::runtime_error("zip failed");
  return archive;
}

fs::path MakeDamagedArchive(const std::string& kind, const fs::path& archive) {
  auto result = winhost::testing::RunCommand(PYTHON3_EXE " " GW_TEST_DATA_DIR "/make-damaged-zip.py '" + kind +
                                             "' " + Quoted(archive));
  if (result.status != 0) throw std::runtime_error("script failed");
  return archive;
}

}  // namespace ArchiveHelper::testing
