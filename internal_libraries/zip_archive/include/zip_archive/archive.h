#pragma once
// A small read-only layer over libzip: archives from a file or from memory, the list of entries,
// and entry reads that report every failure (a damaged archive never yields short content).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "zip_archive/progress-listener.h"

struct zip;
struct zip_source;

namespace zip_archive {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Entry {
  std::string name;        // as stored; UTF-8 when the archive says so or the bytes are valid UTF-8
  std::uint64_t index = 0;
  std::uint64_t size = 0;  // uncompressed
  // The file type bits of a Unix mode stored with the entry (0120000 for a symbolic link); 0 when
  // it stores none.
  std::uint32_t unix_file_type = 0;

  // Folder entries end with "/".
  bool IsDirectory() const;
  // A plain file: no folder, and no link, device or pipe by a stored Unix mode.
  bool IsRegularFile() const;
};

class Archive {
 public:
  // Opens a zip file read-only, read in large blocks; null when it cannot be opened or is no zip
  // archive.
  static std::unique_ptr<Archive> OpenFile(const std::filesystem::path& path, bool check_consistency = false);
  // Opens bytes that the caller keeps alive for the archive's life; null when they are no archive.
  static std::unique_ptr<Archive> OpenBuffer(const void* data, std::size_t size, bool check_consistency = false);

  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Closes the archive (also done by the destructor); further reads throw.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // Every entry in the archive's order. Throws Error "failed to read archive entry. index={}"
  // when an entry's name or size cannot be read.
  std::vector<Entry> GetEntries() const;

  using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;

  // Hands the entry's content to `sink` in pieces read into `buffer`, the caller's, so that one
  // buffer serves every entry of an unpack. Throws Error "failed to read archive entry. name={}"
  // when a read fails (CRC, damaged data) or the content is not exactly the entry's size.
  // Exceptions of the sink pass through.
  void ReadEntry(const Entry& entry, std::span<std::uint8_t> buffer, const Sink& sink) const;
  // The same with a buffer of `chunk_size` bytes of its own.
  void ReadEntry(const Entry& entry, std::size_t chunk_size, const Sink& sink) const;
  // The whole content, checked the same way.
  std::vector<std::uint8_t> ReadEntry(const Entry& entry) const;
  // At most the first `count` bytes of the content (fewer for a shorter entry). Throws Error
  // "failed to read archive entry. name={}" when the read fails.
  std::vector<std::uint8_t> ReadEntryStart(const Entry& entry, std::size_t count) const;

  // Listeners are consulted by libzip only while it writes the archive on close; archives
  // opened here are never changed. The listener must outlive its registration.
  void AddProgressListener(ProgressListener* listener);
  void RemoveProgressListener(ProgressListener* listener);

 private:
  explicit Archive(zip* handle);
  // Opens the archive read from `source`, which it takes over; null for no source or no archive.
  static std::unique_ptr<Archive> OpenSource(zip_source* source, bool check_consistency);
  void RegisterCallbacks();

  zip* handle_;
  std::vector<ProgressListener*> listeners_;
};

}  // namespace zip_archive
