#include "winhost/testing/test-files.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace winhost::testing {

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> ReadProbeArguments(const std::filesystem::path& file, bool wait) {
  using namespace std::chrono_literals;
  if (wait) {
    for (int i = 0; i < 250 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(50ms);  // the probe may still be writing
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> arguments;
  for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

}  // namespace winhost::testing
