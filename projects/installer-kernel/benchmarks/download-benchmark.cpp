// Download speed and memory against `curl -o` on one large file from the services stand-in.
//
//   installer-kernel_download_benchmark [SIZE_MB=200] [WORK_FOLDER]
//
// Serves a SIZE_MB file from the stand-in (over HTTPS, through a fresh host root's routing and
// trusted CA), then downloads it with `curl -o` and with the download step alternately, each in
// a child process of its own, three rounds, best of each. Prints the throughput ratio (ours
// against curl's) and the peak memory of our download; exits 1 when the ratio is below 0.95 or
// the peak reaches 64 MiB. Build it without sanitizers for real figures.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "installer-kernel/base-action.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "winhost/process-memory.h"
#include "winhost/system-info.h"
#include "winhost/testing/scoped-host-root.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRequiredRatio = 0.95;
constexpr std::size_t kMemoryLimit = 64u << 20;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void WriteSampleFile(const fs::path& path, std::size_t size) {
  std::vector<char> block(1 << 20);
  std::uint32_t state = 12345;
  for (auto& byte : block) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < size; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
}

// The download step in a child process; prints the child's peak working set in bytes.
int DownloadChild(const std::string& url, const fs::path& target) {
  class DownloadAction final : public InstallerKernel::BaseAction {
   public:
    DownloadAction(const InstallerKernel::ActionContext& context, std::string url, fs::path target)
        : BaseAction(context), url_(std::move(url)), target_(std::move(target)) {}
    void Execute() override {
      RegisterStep([this] { DownloadFile(url_, target_); }, false);
      ExecSteps();
    }

   private:
    std::string url_;
    fs::path target_;
  };
  InstallerKernel::ActionContext context;
  DownloadAction(context, url, target).Execute();
  winhost::PROCESS_MEMORY_COUNTERS counters;
  winhost::GetProcessMemoryInfo(winhost::GetCurrentProcess(), &counters, sizeof counters);
  std::cout << counters.PeakWorkingSetSize << std::endl;
  return 0;
}

double SecondsOf(const std::string& command, std::string* output = nullptr) {
  auto start = Clock::now();
  auto result = winhost::testing::RunCommand(command);
  if (result.status != 0) throw std::runtime_error("command failed: " + command + "\n" + result.output);
  if (output) *output = result.output;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc == 4 && std::string(argv[1]) == "--download") return DownloadChild(argv[2], argv[3]);

  const std::size_t size_mb = argc > 1 ? std::stoul(argv[1]) : 200;
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "download-benchmark";
  const std::string self = fs::absolute(argv[0]).string();
  fs::remove_all(work);
  fs::create_directories(work);

  winhost::testing::ScopedHostRoot root;  // the children inherit it
  MakerServices::Server server{MakerServices::MakerOptions()};
  server.RegisterWithHost();
  WriteSampleFile(work / "served.bin", size_mb << 20);
  server.ServeFile("application.zip", work / "served.bin");
  const std::string url = server.DownloadUrl("application.zip", "11.0.1.2", "x64");
  const std::string host = url.substr(8, url.find('/', 8) - 8);
  const std::string curl = std::string(CURL_EXE) + " -sS -o " + Quoted((work / "by-curl").string()) + " --connect-to " +
                           host + ":443:127.0.0.1:" + std::to_string(server.port()) + " --cacert " +
                           Quoted(server.ca_file().string()) + " " + Quoted(url);
  std::cout << "serving " << size_mb << " MB at " << url << std::endl;

  double best_curl = 1e9, best_ours = 1e9;
  std::size_t peak = 0;
  for (int round = 0; round < 3; ++round) {
    fs::remove(work / "by-curl");
    best_curl = std::min(best_curl, SecondsOf(curl));
    fs::remove(work / "by-ours");
    std::string output;
    best_ours = std::min(best_ours, SecondsOf(Quoted(self) + " --download " + Quoted(url) + " " +
                                                  Quoted((work / "by-ours").string()),
                                              &output));
    peak = std::max<std::size_t>(peak, std::stoull(output));
    if (fs::file_size(work / "by-ours") != fs::file_size(work / "served.bin") ||
        fs::file_size(work / "by-curl") != fs::file_size(work / "served.bin"))
      throw std::runtime_error("a download is incomplete");
  }
  const double megabytes = static_cast<double>(size_mb);
  const double ratio = best_curl / best_ours;  // our throughput relative to curl's
  std::cout << "curl -o: " << best_curl << " s (" << megabytes / best_curl << " MB/s), DownloadFile: " << best_ours
            << " s (" << megabytes / best_ours << " MB/s)\n"
            << "throughput ratio: " << ratio << " (required >= " << kRequiredRatio << ")\n"
            << "peak memory of the download: " << (peak >> 20) << " MiB (limit " << (kMemoryLimit >> 20) << " MiB)"
            << std::endl;
  fs::remove_all(work);
  const bool passed = ratio >= kRequiredRatio && peak < kMemoryLimit;
  std::cout << (passed ? "PASS" : "FAIL") << std::endl;
  return passed ? 0 : 1;
} catch (const std::exception& error) {
  std::cerr << "benchmark failed: " << error.what() << std::endl;
  return 2;
}
