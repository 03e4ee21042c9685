#include "unpack.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/thread/exceptions.hpp>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "winhost/disk-space.h"
#include "winhost/text.h"
#include "zip_archive/archive.h"

namespace ArchiveHelper {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunkSize = 0x80000;

struct EntryTarget {
  fs::path path;
  bool is_folder = false;
};

[[noreturn]] void ThrowInvalidName(const std::string& name) {
  throw std::runtime_error(fmt::format("invalid entry name. name={}", name));
}

// The archives are made for Windows and unpacked with the installer's rights, possibly from the
// network: a name is read as Windows reads it ("\" separates folders too, "C:" names a drive) and
// must stay inside the destination.
EntryTarget TargetOf(const fs::path& destination, const std::string& name) {
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  if (name.empty() || name.front() == '/' || name.front() == '\\' || drive || control) ThrowInvalidName(name);

  EntryTarget target{destination, name.back() == '/' || name.back() == '\\'};
  bool has_element = false;
  std::string_view rest(name);
  while (!rest.empty()) {
    auto end = rest.find_first_of("/\\");
    auto element = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (element.empty() || element == ".") continue;
    // Windows drops trailing dots and blanks, so ". ." or "..." would name the parent as well.
    if (element.find_first_not_of(". ") == std::string_view::npos) ThrowInvalidName(name);
    target.path /= element;
    has_element = true;
  }
  if (!has_element) ThrowInvalidName(name);
  return target;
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

void WriteFile(const zip_archive::Archive& archive, const zip_archive::Entry& entry, const fs::path& target) {
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(fmt::format("failed to create file. path={}", target.string()));
  try {
    archive.ReadEntry(entry, kChunkSize, [&](const std::uint8_t* data, std::size_t size) {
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
                   zip_archive::ProgressListener& listener, const std::function<bool()>& stop_requested) {
  auto archive = zip_archive::Archive::OpenFile(archive_path);
  if (!archive) throw std::runtime_error("failed to open archive");
  archive->AddProgressListener(&listener);

  const auto entries = archive->GetEntries();
  CheckFreeSpace(entries, destination);
  for (const auto& entry : entries) {
    if (stop_requested()) throw boost::thread_interrupted();
    auto target = TargetOf(destination, entry.name);
    if (target.is_folder) {
      fs::create_directories(target.path);
    } else {
      WriteFile(*archive, entry, target.path);
    }
  }
}

}  // namespace ArchiveHelper
