#include "zip_archive/archive.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace zip_archive {
namespace {

constexpr double kProgressPrecision = 0.01;
constexpr std::size_t kWholeReadChunk = 0x10000;
constexpr std::uint64_t kWholeReadReserveLimit = 0x4000000;
constexpr std::size_t kFileBlock = 0x100000;
// A Unix mode sits in the high half of an entry's external attributes.
constexpr zip_uint32_t kUnixModeShift = 16;
constexpr std::uint32_t kUnixFileTypeMask = 0170000;
constexpr std::uint32_t kUnixRegularFile = 0100000;

// The archive file as a libzip source that reads it in large blocks. libzip inflates an entry in
// pieces of a few KiB and seeks to each piece before reading it; on its own file source every
// piece costs a seek and small reads. Here a piece within the block is a copy, and the file is
// read again only where the block ends.
class BufferedFile {
 public:
  BufferedFile() : block_(std::make_unique_for_overwrite<std::uint8_t[]>(kFileBlock)) { zip_error_init(&error_); }
  ~BufferedFile() { zip_error_fini(&error_); }
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Null when the file cannot be opened.
  static zip_source_t* Create(const std::filesystem::path& path) {
    auto file = std::make_unique<BufferedFile>();
    file->file_.pubsetbuf(nullptr, 0);  // the block is the only buffer
    if (!file->file_.open(path, std::ios::in | std::ios::binary)) return nullptr;
    const auto end = file->file_.pubseekoff(0, std::ios::end, std::ios::in);
    if (end < 0) return nullptr;
    file->size_ = static_cast<std::uint64_t>(end);
    file->file_position_ = file->size_;
    zip_source_t* source = zip_source_function_create(&BufferedFile::Callback, file.get(), nullptr);
    if (source) file.release();  // freed by the source's ZIP_SOURCE_FREE
    return source;
  }

 private:
  // libzip is C: nothing may be thrown through it. The file's own errors (a folder opened as the
  // archive fails its reads with an exception) become a read error that libzip reports.
  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept {
    auto* self = static_cast<BufferedFile*>(state);
    try {
      return self->Handle(data, length, command);
    } catch (...) {
      zip_error_set(&self->error_, ZIP_ER_READ, 0);
      return -1;
    }
  }

  zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        position_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return Read(static_cast<std::uint8_t*>(data), length);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->size = size_;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_SEEK: {
        const auto position = zip_source_seek_compute_offset(position_, size_, data, length, &error_);
        if (position < 0) return -1;
        position_ = static_cast<std::uint64_t>(position);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no archive (a download that brought nothing), not an empty one
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t Read(std::uint8_t* out, std::uint64_t length) {
    std::uint64_t done = 0;
    while (done < length && position_ < size_) {
      if (position_ < block_start_ || position_ >= block_start_ + block_length_) {
        if (!FillBlock()) return -1;
      }
      const auto offset = position_ - block_start_;
      const auto count = std::min<std::uint64_t>(length - done, block_length_ - offset);
      std::memcpy(out + done, block_.get() + offset, static_cast<std::size_t>(count));
      done += count;
      position_ += count;
    }
    return static_cast<zip_int64_t>(done);
  }

  // Reads the block that starts at the current position; a short read is an error, since the
  // size is known.
  bool FillBlock() {
    if (file_position_ != position_) {
      if (file_.pubseekpos(static_cast<std::streamoff>(position_), std::ios::in) < 0) {
        zip_error_set(&error_, ZIP_ER_SEEK, 0);
        return false;
      }
      file_position_ = position_;
    }
    const auto wanted = static_cast<std::streamsize>(std::min<std::uint64_t>(kFileBlock, size_ - position_));
    const auto got = file_.sgetn(reinterpret_cast<char*>(block_.get()), wanted);
    block_start_ = position_;
    block_length_ = static_cast<std::size_t>(std::max<std::streamsize>(got, 0));
    file_position_ = position_ + block_length_;
    if (got != wanted) {
      zip_error_set(&error_, ZIP_ER_READ, 0);
      return false;
    }
    return true;
  }

  std::filebuf file_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;       // where the next read starts
  std::uint64_t file_position_ = 0;  // where the file stands
  std::unique_ptr<std::uint8_t[]> block_;
  std::uint64_t block_start_ = 0;
  std::size_t block_length_ = 0;
  zip_error_t error_;
};

int OpenFlags(bool check_consistency) { return ZIP_RDONLY | (check_consistency ? ZIP_CHECKCONS : 0); }

[[noreturn]] void ThrowReadError(const Entry& entry) {
  throw Error(fmt::format("failed to read archive entry. name={}", entry.name));
}

}  // namespace

bool Entry::IsDirectory() const { return !name.empty() && name.back() == '/'; }

bool Entry::IsRegularFile() const {
  return !IsDirectory() && (unix_file_type == 0 || unix_file_type == kUnixRegularFile);
}

Archive::Archive(zip* handle) : handle_(handle) {}

Archive::~Archive() { Close(); }

std::unique_ptr<Archive> Archive::OpenFile(const std::filesystem::path& path, bool check_consistency) {
  return OpenSource(BufferedFile::Create(path), check_consistency);
}

std::unique_ptr<Archive> Archive::OpenBuffer(const void* data, std::size_t size, bool check_consistency) {
  return OpenSource(zip_source_buffer_create(data, size, 0, nullptr), check_consistency);
}

std::unique_ptr<Archive> Archive::OpenSource(zip_source_t* source, bool check_consistency) {
  if (!source) return nullptr;
  zip_error_t error;
  zip_error_init(&error);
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
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(handle_, static_cast<zip_uint64_t>(i), 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      entry.unix_file_type = (attributes >> kUnixModeShift) & kUnixFileTypeMask;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void Archive::ReadEntry(const Entry& entry, std::size_t chunk_size, const Sink& sink) const {
  if (chunk_size == 0) ThrowReadError(entry);
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
  ReadEntry(entry, std::span(buffer.get(), chunk_size), sink);
}

void Archive::ReadEntry(const Entry& entry, std::span<std::uint8_t> buffer, const Sink& sink) const {
  if (!handle_ || buffer.empty()) ThrowReadError(entry);
  zip_file_t* file = zip_fopen_index(handle_, entry.index, 0);
  if (!file) ThrowReadError(entry);
  struct FileCloser {
    zip_file_t* file;
    ~FileCloser() {
      if (file) zip_fclose(file);
    }
  } closer{file};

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

std::vector<std::uint8_t> Archive::ReadEntryStart(const Entry& entry, std::size_t count) const {
  if (!handle_) ThrowReadError(entry);
  zip_file_t* file = zip_fopen_index(handle_, entry.index, 0);
  if (!file) ThrowReadError(entry);
  std::vector<std::uint8_t> start(count);
  std::size_t filled = 0;
  while (filled < count) {
    const zip_int64_t read = zip_fread(file, start.data() + filled, count - filled);
    if (read < 0) {
      zip_fclose(file);
      ThrowReadError(entry);
    }
    if (read == 0) break;
    filled += static_cast<std::size_t>(read);
  }
  zip_fclose(file);
  start.resize(filled);
  return start;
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
