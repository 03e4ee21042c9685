#include "unpack.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <boost/thread/exceptions.hpp>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "winhost/disk-space.h"
#include "winhost/text.h"
#include "zip_archive/archive.h"

namespace ArchiveHelper {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunkSize = 0x80000;
// How every Windows program begins.
constexpr std::string_view kProgramStart = "MZ";

struct EntryTarget {
  fs::path path;
  bool is_folder = false;
  std::wstring key;  // the name as Windows compares it: elements case-folded, each ending in "/"
};

[[noreturn]] void ThrowInvalidName(const std::string& name) {
  throw std::runtime_error(fmt::format("invalid entry name. name={}", name));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// "CON", "NUL", "AUX", "PRN", "COM1"-"COM9", "LPT1"-"LPT9" name devices in every folder, with any
// extension and with the dots and blanks Windows drops from a name's end: "con.txt" or "Com1 .log"
// would open the device, not a file.
bool IsDeviceName(std::string_view element) {
  auto base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* device : {"CON", "NUL", "AUX", "PRN"}) {
    if (EqualsNoCase(base, device)) return true;
  }
  return base.size() == 4 && (EqualsNoCase(base.substr(0, 3), "COM") || EqualsNoCase(base.substr(0, 3), "LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

// The archives are made for Windows and unpacked with the installer's rights, possibly from the
// network: a name is read as Windows reads it ("\" separates folders too, ":" names a drive or a
// file's stream, device names open devices, "<>\"|?*" are no part of a name) and must stay
// inside the destination.
EntryTarget TargetOf(const fs::path& destination, const std::string& name) {
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find_first_of(":<>\"|?*") != std::string::npos ||
      control) {
    ThrowInvalidName(name);
  }

  EntryTarget target{destination, name.back() == '/' || name.back() == '\\'};
  bool has_element = false;
  std::string_view rest(name);
  while (!rest.empty()) {
    auto end = rest.find_first_of("/\\");
    auto element = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (element.empty() || element == ".") continue;
    // Windows drops trailing dots and blanks, so ". ." or "..." would name the parent as well.
    if (element.find_first_not_of(". ") == std::string_view::npos || IsDeviceName(element)) ThrowInvalidName(name);
    target.path /= element;
    const auto kept = element.substr(0, element.find_last_not_of(". ") + 1);  // as Windows stores it
    target.key += FoldWindowsCase(Utf8ToUtf16(kept)) + L'/';
    has_element = true;
  }
  if (!has_element) ThrowInvalidName(name);
  return target;
}

[[noreturn]] void ThrowDuplicateName(const std::string& name) {
  throw std::runtime_error(fmt::format("duplicate entry name. name={}", name));
}

// Whether a folder on the way to `target` is one of `file_keys`: a file in the archive that another
// entry needs as a folder. Windows cannot have both, and the second would fail half-way through.
bool RunsThroughFile(const EntryTarget& target, const std::set<std::wstring>& file_keys) {
  for (auto end = target.key.find(L'/'); end + 1 < target.key.size(); end = target.key.find(L'/', end + 1)) {
    if (file_keys.count(target.key.substr(0, end + 1)) != 0) return true;
  }
  return false;
}

// Every entry's target, checked before anything is written: one bad name, a second entry under a
// name Windows takes for the same (which would overwrite the first) or a file that another entry
// needs as a folder leaves the destination untouched.
std::vector<EntryTarget> TargetsOf(const fs::path& destination, const std::vector<zip_archive::Entry>& entries) {
  std::vector<EntryTarget> targets;
  std::set<std::wstring> keys;
  std::set<std::wstring> file_keys;
  for (const auto& entry : entries) {
    targets.push_back(TargetOf(destination, entry.name));
    if (!keys.insert(targets.back().key).second) ThrowDuplicateName(entry.name);
    if (!targets.back().is_folder) file_keys.insert(targets.back().key);
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (RunsThroughFile(targets[i], file_keys)) ThrowDuplicateName(entries[i].name);
  }
  return targets;
}

// The plain file entry named `required` (a relative path, compared as Windows compares names);
// empty when there is none. A link entry would unpack as a file of its target's name.
std::optional<std::size_t> FileEntryOf(const fs::path& destination, const std::vector<zip_archive::Entry>& entries,
                                       const std::vector<EntryTarget>& targets, const fs::path& required) {
  const auto key = TargetOf(destination, required.generic_string()).key;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i].is_folder && targets[i].key == key && entries[i].IsRegularFile()) return i;
  }
  return std::nullopt;
}

bool IsWindowsProgram(const zip_archive::Archive& archive, const zip_archive::Entry& entry) {
  const auto start = archive.ReadEntryStart(entry, kProgramStart.size());
  return std::string_view(reinterpret_cast<const char*>(start.data()), start.size()) == kProgramStart;
}

// The nearest folder of `path` (itself or a parent) that exists: the volume it will land on.
fs::path ExistingFolderOf(fs::path path) {
  std::error_code error;
  while (!fs::is_directory(path, error) && path.has_relative_path() && path != path.parent_path()) {
    path = path.parent_path();
  }
  return path;
}

// Everything the archive announces must fit before anything is written: a small archive can
// announce gigabytes. Entries are stopped at their announced size while reading.
void CheckFreeSpace(const std::vector<zip_archive::Entry>& entries, const fs::path& destination) {
  std::uint64_t required = 0;
  for (const auto& entry : entries) {
    // Saturating: announced sizes may add up past 64 bits and must not wrap to a small total.
    required = entry.size > UINT64_MAX - required ? UINT64_MAX : required + entry.size;
  }
  const auto folder = ExistingFolderOf(fs::absolute(destination));
  winhost::QWORD available = 0;
  if (!winhost::GetDiskFreeSpaceExW(winhost::FromPath(folder), &available, nullptr, nullptr)) {
    throw std::runtime_error(fmt::format("failed to get free disk space. path={}", folder.string()));
  }
  if (required > available) {
    throw std::runtime_error(fmt::format("not enough disk space. required={}. available={}", required, available));
  }
}

void WriteFile(const zip_archive::Archive& archive, const zip_archive::Entry& entry, const fs::path& target,
               std::span<std::uint8_t> buffer) {
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(fmt::format("failed to create file. path={}", target.string()));
  try {
    archive.ReadEntry(entry, buffer, [&](const std::uint8_t* data, std::size_t size) {
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    });
    out.close();
    // A full disk must not pass for a finished file.
    if (!out) throw std::runtime_error(fmt::format("failed to write file. path={}", target.string()));
  } catch (...) {
    // A damaged or unwritten file is never left to pass for a good one.
    out.close();
    std::error_code ignored;
    fs::remove(target, ignored);
    throw;
  }
}

}  // namespace

void UnpackEntries(const fs::path& archive_path, const fs::path& destination,
                   const std::vector<fs::path>& required_programs, zip_archive::ProgressListener& listener,
                   const std::function<bool()>& stop_requested,
                   const std::function<void(const fs::path&)>& on_written) {
  auto archive = zip_archive::Archive::OpenFile(archive_path);
  if (!archive) throw std::runtime_error("failed to open archive");
  archive->AddProgressListener(&listener);

  const auto entries = archive->GetEntries();
  const auto targets = TargetsOf(destination, entries);
  // What the installation runs must be there, each as a program, before anything is written.
  std::vector<std::size_t> programs;
  for (const auto& required : required_programs) {
    const auto index = FileEntryOf(destination, entries, targets, required);
    if (!index) {
      throw std::runtime_error(fmt::format("required file missing in archive. name={}", required.generic_string()));
    }
    programs.push_back(*index);
  }
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (!IsWindowsProgram(*archive, entries[programs[i]])) {
      throw std::runtime_error(
          fmt::format("required file is not a program. name={}", required_programs[i].generic_string()));
    }
  }
  CheckFreeSpace(entries, destination);
  // One buffer for every entry, not filled before use.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (stop_requested()) throw boost::thread_interrupted();
    const auto& entry = entries[i];
    const auto& target = targets[i];
    if (target.is_folder) {
      fs::create_directories(target.path);
    } else {
      WriteFile(*archive, entry, target.path, std::span(buffer.get(), kChunkSize));
      if (on_written) on_written(target.path);
    }
  }
}

}  // namespace ArchiveHelper
