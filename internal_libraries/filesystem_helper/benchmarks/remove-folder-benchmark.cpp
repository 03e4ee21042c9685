// Removing an installed version folder with the product's walker against `rm -rf` of the same tree.
//
//   filesystem_helper_remove_folder_benchmark [FILES=3000]
//
// Makes a tree of FILES small files in nested folders inside a fresh host root, with a few
// programs of the host running from elsewhere (the host checks each file against them), and
// removes it the way every elevated removal of the product does: the folder opened from the volume
// root without links (OpenEntry::OpenFolder), then RemoveTree, each entry opened below its folder's
// handle and deleted through its own. Times that and `rm -rf` of an identical tree alternately,
// five rounds, best of each. Exits 1 when the walker takes more than twice as long. Build it
// without sanitizers for real figures.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "filesystem_helper/open-entry.h"
#include "filesystem_helper/tree-removal.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kAllowedRatio = 2.0;

void MakeTree(const fs::path& tree, std::size_t files) {
  const std::string content(4096, 'x');
  for (std::size_t i = 0; i < files; ++i) {
    auto name = tree / ("module" + std::to_string(i % 23)) / ("part" + std::to_string(i % 7)) /
                ("file" + std::to_string(i) + ".dll");
    fs::create_directories(name.parent_path());
    std::ofstream(name, std::ios::binary) << content;
    // Now and then a program the host has run, which keeps its execute bit.
    if (i % 50 == 0) fs::permissions(name, fs::perms::owner_exec, fs::perm_options::add);
  }
}

// The removal as the product does it.
void RemoveWithTheWalker(const fs::path& tree) {
  fs::path link;
  const auto folder = FilesystemHelper::OpenEntry::OpenFolder(tree, &link);
  if (!folder) throw std::runtime_error("cannot open " + tree.string());
  const auto left = FilesystemHelper::RemoveTree(*folder);
  if (!left.empty()) throw std::runtime_error("not removed: " + left.front().path.string());
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Programs of the host that run while the folder goes, as the setup program and its helpers would.
std::vector<winhost::PROCESS_INFORMATION> StartSleepers(const fs::path& root, int count) {
  std::vector<winhost::PROCESS_INFORMATION> started;
  for (int i = 0; i < count; ++i) {
    std::wstring line = L"\"" + winhost::FromPath(fs::path("/bin/sleep")) + L"\" 60";
    winhost::STARTUPINFOW startup;
    startup.cb = sizeof startup;
    winhost::PROCESS_INFORMATION info;
    if (!winhost::CreateProcessW(nullptr, line.data(), nullptr, nullptr, winhost::FALSE, 0, nullptr,
                                 winhost::FromPath(root).c_str(), &startup, &info)) {
      throw std::runtime_error("cannot start a program of the host");
    }
    started.push_back(info);
  }
  return started;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 3000;
  winhost::testing::ScopedHostRoot root;
  const fs::path version = root.path() / "Program Files" / "Quenmark" / "Gearwise" / "1.2.3";
  auto sleepers = StartSleepers(root.path(), 5);

  double best_rm = 1e9;
  double best_walker = 1e9;
  for (int round = 0; round < 5; ++round) {
    MakeTree(version, files);
    auto start = Clock::now();
    auto result = winhost::testing::RunCommand("rm -rf '" + version.string() + "'");
    if (result.status != 0) throw std::runtime_error("rm -rf failed");
    best_rm = std::min(best_rm, Seconds(start));

    MakeTree(version, files);
    start = Clock::now();
    RemoveWithTheWalker(version);
    best_walker = std::min(best_walker, Seconds(start));
  }
  for (auto& info : sleepers) {
    winhost::TerminateProcess(info.hProcess, 1);
    winhost::WaitForSingleObject(info.hProcess, winhost::INFINITE);
    winhost::CloseHandle(info.hProcess);
    winhost::CloseHandle(info.hThread);
  }

  const double ratio = best_walker / best_rm;
  std::cout << files << " files: rm -rf " << best_rm * 1000 << " ms, the walker " << best_walker * 1000
            << " ms, ratio " << ratio << " (limit " << kAllowedRatio << ")" << std::endl;
  const bool passed = ratio <= kAllowedRatio;
  std::cout << (passed ? "PASS" : "FAIL") << std::endl;
  return passed ? 0 : 1;
} catch (const std::exception& error) {
  std::cerr << "benchmark failed: " << error.what() << std::endl;
  return 2;
}
