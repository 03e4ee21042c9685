/*
 * Decides which FileDispositionInfoEx flags a deletion may use, from the OS build the host reports
 * and a profile list of folders treated as FAT volumes. The list is kept under one profile key as
 * newline-separated real paths, and AddFatFolder appends to it. CurrentSettings caches the build
 * and the list per thread and rereads them whenever the tables generation or the host root
 * generation changes. DispositionFlagsTaken checks the build thresholds first, then whether the
 * path is inside a listed folder.
 */
#include "volume-features.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "table-changes.h"
#include "winhost/file-handles.h"
#include "winhost/host-root.h"
#include "winhost/profile.h"
#include "winhost/text.h"
#include "winhost/volumes.h"

namespace winhost {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFatFoldersKey = "volumes.fat";
constexpr DWORD kFirstBuildWithDispositionEx = 14393;
constexpr DWORD kFirstBuildIgnoringReadOnly = 17763;

// Empty lines are dropped, so every stored folder is non-empty, which IsWithinFolder needs when it
// reads folder.back().
std::vector<std::string> FatFolders() {
  std::vector<std::string> folders;
  std::istringstream lines(GetProfileValue(kFatFoldersKey).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) folders.push_back(line);
  }
  return folders;
}

// The OS build and the FAT folders, read from the database once per change: a walk asks on
// every deletion.
struct VolumeSettings {
  std::uint64_t root = 0;  // the root's generation
  std::uint64_t generation = 0;
  DWORD build = 0;
  std::vector<std::string> fat_folders;
};

VolumeSettings ReadSettings() { return {HostRootGeneration(), 0, GetOsVersionInfo().build, FatFolders()}; }

const VolumeSettings& CurrentSettings() {
  thread_local VolumeSettings cached;
  thread_local bool valid = false;
  const auto generation = TablesGeneration();
  // With no tables generation available, valid stays false, so every call rereads the settings.
  if (!generation || !valid || cached.generation != *generation || cached.root != HostRootGeneration()) {
    cached = ReadSettings();
    cached.generation = generation.value_or(0);  // read before the look: a change meanwhile is seen next time
    valid = generation.has_value();
  }
  return cached;
}

// Matches the folder itself or a path below it on a '/' boundary: folder "/mnt/fat" covers
// "/mnt/fat/a" but not "/mnt/fatter".
bool IsWithinFolder(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            (folder.back() == '/' || path[folder.size()] == '/'));
}

}  // namespace

void AddFatFolder(const std::wstring& folder) {
  std::error_code error;
  // Canonicalised so the entry compares with the real paths that DispositionFlagsTaken receives;
  // on error the text is stored as given.
  const auto real = fs::weakly_canonical(ToPath(folder), error);
  auto folders = FatFolders();
  // Duplicates are not checked: adding a folder twice stores it twice.
  folders.push_back(error ? ToUtf8(folder) : real.string());
  std::string value;
  for (const auto& each : folders) value += each + "\n";
  SetProfileValue(kFatFoldersKey, value);
}

std::vector<std::wstring> GetFatFolders() {
  std::vector<std::wstring> folders;
  for (const auto& folder : FatFolders()) folders.push_back(FromUtf8(folder));
  return folders;
}

bool DispositionFlagsTaken(DWORD flags, const std::string& real_path) {
  const auto& settings = CurrentSettings();
  if (settings.build < kFirstBuildWithDispositionEx) return false;
  if ((flags & FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE) && settings.build < kFirstBuildIgnoringReadOnly) {
    return false;
  }
  const bool on_fat = std::ranges::any_of(settings.fat_folders,
                                          [&](const std::string& folder) { return IsWithinFolder(real_path, folder); });
  // Inside a FAT folder, only flags of 0 or FILE_DISPOSITION_FLAG_DELETE alone pass; any other bit
  // set alongside DELETE is refused there.
  return !on_fat || (flags & ~FILE_DISPOSITION_FLAG_DELETE) == 0;
}

}  // namespace winhost
