/*
 * Reads and writes real files under the test root, builds large sparse files that end in a known
 * tail, and snapshots a folder tree into a map of relative path to content so tests can compare
 * trees.
 */
#include "winhost/testing/test-files.h"

#include <fstream>
#include <sstream>

namespace winhost::testing {

std::string ReadTextFile(const std::filesystem::path& path) { return ReadFileFrom(path, 0); }

std::string ReadFileFrom(const std::filesystem::path& path, std::uintmax_t offset) {
  // Through the stream buffers in blocks: a character at a time, the tests spent most of their own
  // time reading the setup program's copies and their logs.
  std::ifstream in(path, std::ios::binary);
  // If the file fails to open or the seek fails, the result is an empty string.
  if (!in.seekg(static_cast<std::streamoff>(offset))) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void WriteSparseFile(const std::filesystem::path& path, std::uint64_t size, const std::string& tail) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  // The file is extended to size minus the tail and the tail is appended. For example, size 10
  // with a 3-byte tail gives 7 zero bytes, then the tail. size must be at least the tail's length.
  std::filesystem::resize_file(path, size - tail.size());
  std::ofstream(path, std::ios::binary | std::ios::app) << tail;
}

std::string ReadFileTail(const std::filesystem::path& path, std::size_t size) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(-static_cast<std::streamoff>(size), std::ios::end);
  std::string tail(size, '\0');
  file.read(tail.data(), static_cast<std::streamsize>(size));
  // If the file is shorter than size, the seek or the read fails, and an empty string is returned
  // instead of a partial tail.
  return file ? tail : std::string();
}

std::map<std::string, std::string> SnapshotTree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    // Keys are relative paths with forward slashes, so snapshots of different folders can be
    // compared directly.
    const auto key = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink()) {
      // is_symlink is checked before is_directory because is_directory follows links, so a link is
      // recorded by its target and not read through.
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
