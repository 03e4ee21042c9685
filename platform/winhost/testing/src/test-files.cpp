#include "winhost/testing/test-files.h"

#include <fstream>
#include <iterator>

namespace winhost::testing {

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::map<std::string, std::string> SnapshotTree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    const auto key = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink()) {
      tree[key] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[key] = "folder";
    } else {
      tree[key] = ReadTextFile(it->path());
    }
  }
  return tree;
}

}  // namespace winhost::testing
