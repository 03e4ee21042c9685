#pragma once
// A fresh host root for one test: created in a new temporary folder, made current, removed after
// together with every program still running on it.
#include <filesystem>

namespace winhost::testing {

class ScopedHostRoot {
 public:
  ScopedHostRoot();
  ~ScopedHostRoot();
  ScopedHostRoot(const ScopedHostRoot&) = delete;
  ScopedHostRoot& operator=(const ScopedHostRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs a shell command line and returns its exit status and standard output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command_line);

}  // namespace winhost::testing
