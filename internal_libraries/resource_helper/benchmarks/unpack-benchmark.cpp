// Unpacking speed and memory against Info-ZIP's unzip on a large archive of many files.
//
//   resource_helper_unpack_benchmark [WORK_FOLDER] [TOTAL_MB=200] [FILES=3000]
//
// Builds a tree of FILES files (TOTAL_MB in all, half of it incompressible, a few large files),
// zips it with `zip`, then times `unzip -q` and our unpacker alternately, each in a child process
// of its own, three rounds, best of each. Then compares our peak memory on a tenth of the archive
// with the whole one. Exits 1 when ours takes over 1.2 times unzip's time or its peak memory
// grows by more than 32 MiB with the archive. Build it without sanitizers for real figures. It
// makes a host root of its own for the unpacker, removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "resource_helper/zip.h"
#include "winhost/process-memory.h"
#include "winhost/system-info.h"
#include "winhost/testing/scoped-host-root.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kAllowedRatio = 1.2;
constexpr std::size_t kAllowedGrowth = 32u << 20;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void Run(const std::string& command) {
  auto result = winhost::testing::RunCommand(command);
  if (result.status != 0) throw std::runtime_error("command failed: " + command + "\n" + result.output);
}

// Half noise, half repetitive text, so deflate has work of both kinds.
void WriteSampleFile(const fs::path& path, std::size_t size, std::uint32_t seed) {
  fs::create_directories(path.parent_path());
  std::vector<char> bytes(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    if ((i / 4096) % 2 == 0) {
      state = state * 1664525u + 1013904223u;
      bytes[i] = static_cast<char>(state >> 24);
    } else {
      bytes[i] = "gearwise driver update sample text line\n"[i % 40];
    }
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void MakeTree(const fs::path& tree, std::size_t total_bytes, std::size_t files) {
  const std::size_t large_files = 8;
  const std::size_t large_size = total_bytes * 2 / 5 / large_files;
  const std::size_t small_size = (total_bytes - large_files * large_size) / (files - large_files);
  for (std::size_t i = 0; i < files; ++i) {
    auto name = tree / ("folder" + std::to_string(i % 37)) / ("sub" + std::to_string(i % 5)) /
                ("file" + std::to_string(i) + ".bin");
    WriteSampleFile(name, i < large_files ? large_size : small_size + (i % 7) * 100, static_cast<std::uint32_t>(i));
  }
}

double SecondsOf(const std::string& command) {
  auto start = Clock::now();
  Run(command);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The child's answer: its peak working set in bytes.
std::size_t PeakOfUnpack(const fs::path& self, const fs::path& archive, const fs::path& destination) {
  fs::remove_all(destination);
  auto result = winhost::testing::RunCommand(Quoted(self) + " --unpack " + Quoted(archive) + " " + Quoted(destination));
  if (result.status != 0) throw std::runtime_error("unpack failed: " + result.output);
  return std::stoull(result.output);
}

int UnpackChild(const fs::path& archive, const fs::path& destination) {
  ArchiveHelper::Zip::UnpackArchive(archive, destination);
  winhost::PROCESS_MEMORY_COUNTERS counters;
  winhost::GetProcessMemoryInfo(winhost::GetCurrentProcess(), &counters, sizeof counters);
  std::cout << counters.PeakWorkingSetSize << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc == 4 && std::string(argv[1]) == "--unpack") return UnpackChild(argv[2], argv[3]);

  winhost::testing::ScopedHostRoot root;  // the children inherit it
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "unpack-benchmark";
  std::size_t total_mb = argc > 2 ? std::stoul(argv[2]) : 200;
  std::size_t files = argc > 3 ? std::stoul(argv[3]) : 3000;
  fs::path self = fs::absolute(argv[0]);
  fs::remove_all(work);

  std::cout << "making " << files << " files, " << total_mb << " MB" << std::endl;
  MakeTree(work / "tree", total_mb << 20, files);
  MakeTree(work / "tenth", (total_mb << 20) / 10, files / 10);
  Run("cd " + Quoted(work / "tree") + " && " ZIP_EXE " -q -r " + Quoted(work / "big.zip") + " .");
  Run("cd " + Quoted(work / "tenth") + " && " ZIP_EXE " -q -r " + Quoted(work / "small.zip") + " .");
  std::cout << "archive: " << (fs::file_size(work / "big.zip") >> 20) << " MB" << std::endl;

  double best_unzip = 1e9;
  double best_ours = 1e9;
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(work / "by-unzip");
    best_unzip = std::min(best_unzip, SecondsOf(UNZIP_EXE " -q " + Quoted(work / "big.zip") + " -d " +
                                                Quoted(work / "by-unzip")));
    fs::remove_all(work / "by-ours");
    best_ours = std::min(best_ours, SecondsOf(Quoted(self) + " --unpack " + Quoted(work / "big.zip") + " " +
                                              Quoted(work / "by-ours") + " > /dev/null"));
  }
  double ratio = best_ours / best_unzip;
  std::size_t small_peak = PeakOfUnpack(self, work / "small.zip", work / "by-ours-small");
  std::size_t big_peak = PeakOfUnpack(self, work / "big.zip", work / "by-ours");
  std::size_t growth = big_peak > small_peak ? big_peak - small_peak : 0;

  std::cout << "unzip -q: " << best_unzip << " s, ours: " << best_ours << " s, ratio " << ratio << " (limit "
            << kAllowedRatio << ")\n"
            << "peak memory: " << (small_peak >> 20) << " MiB on a tenth, " << (big_peak >> 20)
            << " MiB on the whole (growth limit " << (kAllowedGrowth >> 20) << " MiB)" << std::endl;
  fs::remove_all(work);
  bool passed = ratio <= kAllowedRatio && growth <= kAllowedGrowth;
  std::cout << (passed ? "PASS" : "FAIL") << std::endl;
  return passed ? 0 : 1;
} catch (const std::exception& error) {
  std::cerr << "benchmark failed: " << error.what() << std::endl;
  return 2;
}
