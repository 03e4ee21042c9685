/*
 * Inspects the simulated machine after a setup run. It compares an archive's entries with an
 * installed folder and lists the shell links under the host root. From those links it finds the
 * ones whose target file is missing, and it maps each product item to the program it points at:
 * links, the log-on task, the uninstall entry and the URI command. It also finds leftover
 * temporary writes. BrokenAppLinks filters BrokenLinks, which is built on LinksOnMachine;
 * ItemPrograms combines those links with a host-root registry dump.
 */
#include "scenarios/installation-checks.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "brand/folders.h"
#include "filesystem_helper/shell-link.h"
#include "scenarios/installed-state.h"
#include "winhost/task-scheduler.h"
#include "winhost/testing/run-program.h"
#include "winhost/host-root.h"
#include "winhost/shell-links.h"
#include "winhost/text.h"
#include "zip_archive/archive.h"

namespace Scenarios {

namespace fs = std::filesystem;

namespace {

// Compares the entry's content with the file piece by piece: the archive's programs are large.
bool FileHoldsEntry(const zip_archive::Archive& archive, const zip_archive::Entry& entry, const fs::path& file) {
  std::error_code error;
  // A missing file or a size mismatch gives false before any content is read.
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) != entry.size) return false;
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer;
  bool same = true;
  // The entry is streamed in chunks of at most 1 MiB (1 << 20), and each chunk is compared with
  // the same number of bytes read next from the file.
  archive.ReadEntry(entry, 1 << 20, [&](const std::uint8_t* data, std::size_t size) {
    // After the first mismatch, later chunks are ignored but still delivered.
    if (!same) return;
    buffer.resize(size);
    in.read(buffer.data(), static_cast<std::streamsize>(size));
    // A short read of the file also counts as a mismatch.
    same = in.gcount() == static_cast<std::streamsize>(size) && std::memcmp(buffer.data(), data, size) == 0;
  });
  return same;
}

}  // namespace

std::vector<std::string> EntriesNotInFolder(const fs::path& archive_path, const fs::path& folder) {
  const auto archive = zip_archive::Archive::OpenFile(archive_path);
  // Throws std::runtime_error when the path cannot be opened as an archive.
  if (!archive) throw std::runtime_error("not an archive: " + archive_path.string());
  std::vector<std::string> missing;
  for (const auto& entry : archive->GetEntries()) {
    // Directory entries are skipped. The result names every file entry that is absent or differs,
    // so an empty result means the folder holds them all.
    if (!entry.IsDirectory() && !FileHoldsEntry(*archive, entry, folder / entry.name)) missing.push_back(entry.name);
  }
  return missing;
}

std::vector<fs::path> LinksOnMachine() {
  std::vector<fs::path> links;
  std::error_code error;
  // Errors go into error and are not thrown. A failure to open the root yields the end iterator
  // and so an empty list.
  for (auto it = fs::recursive_directory_iterator(winhost::HostRoot(), error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().extension() == ".lnk" && it->is_regular_file(error)) links.push_back(it->path());
  }
  // Sorting keeps the order independent of directory enumeration.
  std::sort(links.begin(), links.end());
  return links;
}

std::vector<fs::path> BrokenLinks() {
  std::vector<fs::path> broken;
  for (const auto& link : LinksOnMachine()) {
    const auto data = winhost::ReadShellLink(link);
    std::error_code error;
    // A link that cannot be read counts as broken, as does one whose target is not a regular file.
    if (!data || !fs::is_regular_file(winhost::ToPath(data->target), error)) broken.push_back(link);
  }
  return broken;
}

std::vector<fs::path> BrokenAppLinks() {
  std::vector<fs::path> broken;
  for (const auto& link : BrokenLinks()) {
    // rfind with position 0 is a prefix test, so every link whose file name begins with
    // "Uninstall" is dropped.
    if (link.filename().string().rfind("Uninstall", 0) != 0) broken.push_back(link);
  }
  return broken;
}

std::map<std::string, fs::path> ItemPrograms() {
  std::map<std::string, fs::path> programs;
  const std::map<std::string, std::string> link_items = {{"Quenmark Gearwise.lnk", "link"},
                                                         {"Uninstall Quenmark Gearwise.lnk", "uninstall link"},
                                                         {"Gearwise.lnk", "install folder link"}};
  for (const auto& link : LinksOnMachine()) {
    const auto item = link_items.find(link.filename().string());
    if (item == link_items.end()) continue;
    std::string name = item->second;
    // The two product links are told apart by folder. For example, "Quenmark Gearwise.lnk" inside
    // a folder named Desktop becomes "desktop link", and anywhere else it becomes "start menu
    // link".
    if (name != "install folder link") {
      const bool desktop = link.parent_path().filename() == "Desktop";
      name = (desktop ? "desktop " : "start menu ") + name;
    }
    const auto data = winhost::ReadShellLink(link);
    // An unreadable link still records its item, mapped to an empty path.
    programs[name] = data ? winhost::ToPath(data->target) : fs::path();
  }
  if (const auto task = winhost::FindScheduledTask(L"Quenmark Gearwise"); task && !task->definition.actions.empty()) {
    // Quoted as the scheduler's wrapper registers it, or bare.
    std::wstring path = task->definition.actions.front().path;
    // For example, "\"C:\\a.exe\"" becomes C:\a.exe; a path without quotes is kept as is.
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    programs["log-on task"] = winhost::ToPath(path);
  }
  const auto dump = winhost::testing::DumpHostRoot();
  const auto entry = RegistryKey(dump, "64-bit view",
                                 "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                 "{71D45518-260C-46A3-814F-FC5156E385DF}");
  if (entry.is_object() && entry.contains("DisplayIcon")) {
    programs["uninstall entry"] = entry["DisplayIcon"]["data"].get<std::string>();
  }
  const auto command =
      RegistryKey(dump, "64-bit view", "HKLM\\SOFTWARE\\Classes\\quenmark-gearwise\\shell\\open\\command");
  if (command.is_object() && command.contains("@")) {
    const std::string text = command["@"]["data"];
    // Expects the value to begin with a quoted program path. For "\"a.exe\" --x", the closing
    // quote is at 6, so substr(1, 5) gives a.exe.
    programs["uri command"] = text.substr(1, text.find('"', 1) - 1);
  }
  return programs;
}

std::vector<fs::path> LeftoverLinkWrites() {
  std::vector<fs::path> left;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(winhost::HostRoot(), error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // replace_extension() drops the last extension, e.g. "x.lnk.tmp" becomes "x.lnk".
    const fs::path link = fs::path(it->path()).replace_extension();
    // Keeps a file only when its own path equals what PassingPath gives for that .lnk name.
    if (link.extension() == ".lnk" && FilesystemHelper::Link::PassingPath(link) == it->path()) {
      left.push_back(it->path());
    }
  }
  return left;
}

std::vector<fs::path> LeftoverSettingsWrites() {
  std::vector<fs::path> left;
  std::error_code error;
  // Unlike the link walk, this loop stops at the first error; fs::end(it) is the end iterator.
  for (auto it = fs::recursive_directory_iterator(GetProgramDataDir(), error); !error && it != fs::end(it);
       it.increment(error)) {
    if (it->path().extension() == ".tmp") left.push_back(it->path());
  }
  return left;
}

}  // namespace Scenarios
