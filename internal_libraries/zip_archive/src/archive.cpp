#include "zip_archive/archive.h"

#include <zip.h>

#include <algorithm>

#include <fmt/format.h>

namespace zip_archive {
namespace {

constexpr double kProgressPrecision = 0.01;
constexpr std::size_t kWholeReadChunk = 0x10000;
constexpr std::uint64_t kWholeReadReserveLimit = 0x4000000;

int OpenFlags(bool check_consistency) { return ZIP_RDONLY | (check_consistency ? ZIP_CHECKCONS : 0); }

[[noreturn]] void ThrowReadError(const Entry& entry) {
  throw Error(fmt::format("failed to read archive entry. name={}", entry.name));
}

}  // namespace

bool Entry::IsDirectory() const { return !name.empty() && name.back() == '/'; }

Archive::Archive(zip* handle) : handle_(handle) {}

Archive::~Archive() { Close(); }

std::unique_ptr<Archive> Archive::OpenFile(const std::filesystem::path& path, bool check_consistency) {
  int error = 0;
  zip* handle = zip_open(path.c_str(), OpenFlags(check_consistency), &error);
  if (!handle) return nullptr;
  return std::unique_ptr<Archive>(new Archive(handle));
}

std::unique_ptr<Archive> Archive::OpenBuffer(const void* data, std::size_t size, bool check_consistency) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return nullptr;
  }
  zip* handle = zip_open_from_source(source, OpenFlags(check_consistency), &error);
  zip_error_fini(&error);
  if (!handle) {
    zip_source_free(source);  // still ours when the open failed
    return nullptr;
  }
  return std::unique_ptr<Archive>(new Archive(handle));
}

void Archive::Close() {
  if (!handle_) return;
  // Nothing was changed, so closing writes nothing; a failed close still has to free the handle.
  if (zip_close(handle_) != 0) zip_discard(handle_);
  handle_ = nullptr;
}

std::vector<Entry> Archive::GetEntries() const {
  std::vector<Entry> entries;
  if (!handle_) return entries;
  zip_int64_t count = zip_get_num_entries(handle_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry left out would make a partial unpack look complete.
    constexpr auto kNeeded = ZIP_STAT_NAME | ZIP_STAT_SIZE;
    if (zip_stat_index(handle_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &stat) != 0 ||
        (stat.valid & kNeeded) != kNeeded) {
      throw Error(fmt::format("failed to read archive entry. index={}", i));
    }
    Entry entry;
    entry.index = static_cast<std::uint64_t>(i);
    entry.name = stat.name;
    entry.size = stat.size;
    entries.push_back(std::move(entry));
  }
  return entries;
}

void Archive::ReadEntry(const Entry& entry, std::size_t chunk_size,
                        const std::function<void(const std::uint8_t*, std::size_t)>& sink) const {
  if (!handle_ || chunk_size == 0) ThrowReadError(entry);
  zip_file_t* file = zip_fopen_index(handle_, entry.index, 0);
  if (!file) ThrowReadError(entry);
  struct FileCloser {
    zip_file_t* file;
    ~FileCloser() {
      if (file) zip_fclose(file);
    }
  } closer{file};

  std::vector<std::uint8_t> buffer(chunk_size);
  std::uint64_t total = 0;
  for (;;) {
    zip_int64_t read = zip_fread(file, buffer.data(), buffer.size());
    if (read < 0) ThrowReadError(entry);
    if (read == 0) break;
    total += static_cast<std::uint64_t>(read);
    if (total > entry.size) ThrowReadError(entry);
    sink(buffer.data(), static_cast<std::size_t>(read));
  }
  closer.file = nullptr;
  if (zip_fclose(file) != 0 || total != entry.size) ThrowReadError(entry);
}

std::vector<std::uint8_t> Archive::ReadEntry(const Entry& entry) const {
  std::vector<std::uint8_t> content;
  // The size comes from the archive: trust it for a reservation only up to a sane amount.
  content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, kWholeReadReserveLimit)));
  ReadEntry(entry, kWholeReadChunk, [&](const std::uint8_t* data, std::size_t size) { content.insert(content.end(), data, data + size); });
  return content;
}

void Archive::AddProgressListener(ProgressListener* listener) {
  if (!listener || std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
  listeners_.push_back(listener);
  RegisterCallbacks();
}

void Archive::RemoveProgressListener(ProgressListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  RegisterCallbacks();
}

void Archive::RegisterCallbacks() {
  if (!handle_) return;
  if (listeners_.empty()) {
    zip_register_progress_callback_with_state(handle_, 0, nullptr, nullptr, nullptr);
    zip_register_cancel_callback_with_state(handle_, nullptr, nullptr, nullptr);
    return;
  }
  zip_register_progress_callback_with_state(
      handle_, kProgressPrecision,
      [](zip_t*, double progress, void* state) {
        for (auto* listener : static_cast<Archive*>(state)->listeners_) listener->progression(progress);
      },
      nullptr, this);
  zip_register_cancel_callback_with_state(
      handle_,
      [](zip_t*, void* state) -> int {
        for (auto* listener : static_cast<Archive*>(state)->listeners_)
          if (listener->cancel() != 0) return 1;
        return 0;
      },
      nullptr, this);
}

}  // namespace zip_archive
