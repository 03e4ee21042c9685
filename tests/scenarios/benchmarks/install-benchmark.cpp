// A whole silent installation against `curl -o` + `unzip -q` of the same application archive.
//
//   scenario_install_benchmark [SIZE_MB=200] [WORK_FOLDER]
//
// Makes an application archive of about SIZE_MB (the programs of the built archive plus data
// files that do not compress) and serves it from the services stand-in. Then, three rounds, each
// alternately: the setup program run silently on a fresh host root (download, extraction, links,
// task, registry, record, statistics: everything a user's run does), and curl -o followed by
// unzip -q of the same archive. Prints the best time of each, their ratio (at most 1.2 required)
// and the setup program's peak memory (below 64 MiB); exits 0 when both hold, 1 when not, 2 on an
// error. Build it without sanitizers for real figures.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "installer-kernel/app-info-holder.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "scenarios/installation-checks.h"
#include "scenarios/run-setup.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRatioLimit = 1.2;
constexpr std::size_t kMemoryLimit = 64u << 20;
constexpr std::size_t kDataFileSize = 16u << 20;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void Run(const std::string& command) {
  const auto result = winhost::testing::RunCommand(command);
  if (result.status != 0) throw std::runtime_error("command failed: " + command + "\n" + result.output);
}

void WriteNoise(const fs::path& path, std::size_t size, std::uint32_t seed) {
  std::vector<std::uint32_t> block(size / sizeof(std::uint32_t));
  for (auto& word : block) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    word = seed;
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(size));
}

// The built archive's programs plus data files, packed with zip's usual compression.
fs::path MakeArchive(const fs::path& built_archive, const fs::path& work, std::size_t size_mb) {
  const fs::path stage = work / "stage";
  const fs::path archive = work / "application.zip";
  fs::create_directories(stage / "data");
  Run(std::string(UNZIP_EXE) + " -q -o " + Quoted(built_archive.string()) + " -d " + Quoted(stage.string()));
  std::size_t total = fs::file_size(built_archive);
  for (std::uint32_t index = 1; total < (size_mb << 20); ++index, total += kDataFileSize)
    WriteNoise(stage / "data" / ("part-" + std::to_string(index) + ".bin"), kDataFileSize, index * 2654435761u);
  Run("cd " + Quoted(stage.string()) + " && " + ZIP_EXE + " -q -r -X " + Quoted(archive.string()) + " .");
  fs::remove_all(stage);
  return archive;
}

struct InstallRound {
  double seconds = 0;
  std::size_t peak_memory = 0;
};

// One silent run of the setup program on a fresh machine; checks that it installed everything.
InstallRound InstallOnce(MakerServices::Server& server, const fs::path& archive) {
  winhost::testing::ScopedHostRoot root;
  server.RegisterWithHost();
  winhost::testing::ProgramRunOptions options;
  options.arguments = {"--silent"};
  options.dump = false;
  options.timeout_seconds = 600;
  const auto start = Clock::now();
  const auto run = winhost::testing::RunProgram(Scenarios::SetupExecutable(), options);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (run.exit_code != 0) throw std::runtime_error("the setup program failed: " + run.output);
  const auto app_info = InstallerKernel::AppInfoHolder().Get();
  if (!app_info) throw std::runtime_error("the setup program left no record");
  const auto missing = Scenarios::EntriesNotInFolder(archive, winhost::ToPath(app_info->install_dir) / app_info->version);
  if (!missing.empty()) throw std::runtime_error("the version folder lacks " + missing.front());
  return {seconds, run.peak_memory_bytes};
}

double CurlAndUnzipOnce(const std::string& curl, const fs::path& downloaded, const fs::path& folder) {
  fs::remove(downloaded);
  fs::remove_all(folder);
  const auto start = Clock::now();
  Run(curl + " && " + UNZIP_EXE + " -q " + Quoted(downloaded.string()) + " -d " + Quoted(folder.string()));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) try {
  const std::size_t size_mb = argc > 1 ? std::stoul(argv[1]) : 200;
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "install-benchmark";
  fs::remove_all(work);
  fs::create_directories(work);

  MakerServices::Server server{MakerServices::MakerOptions()};
  const fs::path archive = MakeArchive(server.ServedFile("application.zip"), work, size_mb);
  server.ServeFile("application.zip", archive);
  const std::string url = server.DownloadUrl("application.zip", "11.0.1.2", "x64");
  const std::string host = url.substr(8, url.find('/', 8) - 8);
  const fs::path downloaded = work / "by-curl.zip";
  const std::string curl = std::string(CURL_EXE) + " -sS -o " + Quoted(downloaded.string()) + " --connect-to " + host +
                           ":443:127.0.0.1:" + std::to_string(server.port()) + " --cacert " +
                           Quoted(server.ca_file().string()) + " " + Quoted(url);
  std::cout << "application archive: " << (fs::file_size(archive) >> 20) << " MiB" << std::endl;

  double best_ours = 1e9, best_theirs = 1e9;
  std::size_t peak = 0;
  for (int round = 0; round < 3; ++round) {
    best_theirs = std::min(best_theirs, CurlAndUnzipOnce(curl, downloaded, work / "by-unzip"));
    const auto ours = InstallOnce(server, archive);
    best_ours = std::min(best_ours, ours.seconds);
    peak = std::max(peak, ours.peak_memory);
  }
  const double ratio = best_ours / best_theirs;
  std::cout << "curl -o + unzip -q: " << best_theirs << " s, silent install: " << best_ours << " s\n"
            << "time ratio: " << ratio << " (limit " << kRatioLimit << ")\n"
            << "peak memory of the setup program: " << (peak >> 20) << " MiB (limit " << (kMemoryLimit >> 20)
            << " MiB)" << std::endl;
  fs::remove_all(work);
  const bool passed = ratio <= kRatioLimit && peak < kMemoryLimit;
  std::cout << (passed ? "PASS" : "FAIL") << std::endl;
  return passed ? 0 : 1;
} catch (const std::exception& error) {
  std::cerr << "benchmark failed: " << error.what() << std::endl;
  return 2;
}
