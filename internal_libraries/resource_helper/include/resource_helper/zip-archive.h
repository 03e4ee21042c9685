#pragma once
// Unpacking a zip file on a worker thread that can be interrupted (the install's extraction step).
#include <filesystem>
#include <functional>
#include <vector>

#include "zip_archive/progress-listener.h"

namespace ArchiveHelper::ZipArchive {

struct ExtractParams {
  std::filesystem::path archive_path;
  std::filesystem::path destination_path;
  std::function<void(double)> on_progress;  // may be empty
  // Windows programs the archive must hold, relative to the destination, each a file entry of its
  // own (a link counts as missing), not empty and starting with "MZ". The extraction fails before
  // anything is written: "required file missing in archive. name={}" without one, "required file
  // is not a program. name={}" for one that is no program.
  std::vector<std::filesystem::path> required_programs;
  // Told each file once it is written (may be empty).
  std::function<void(const std::filesystem::path&)> on_written;
};

// Passes the archive library's progress on as a percentage; its cancel query answers whether
// the calling thread has been asked to stop (boost thread interruption).
class ProgressListener : public zip_archive::ProgressListener {
 public:
  explicit ProgressListener(std::function<void(double)> on_progress) : on_progress_(std::move(on_progress)) {}
  void progression(double p) override;
  int cancel() override;

 private:
  std::function<void(double)> on_progress_;
};

// Zip::UnpackArchive's work, stopped by an interruption request of the calling thread (only
// looked at, never consumed) instead of a token. The archive library reports no progress while
// reading, so `on_progress` is not called.
void Extract(const ExtractParams& params);

}  // namespace ArchiveHelper::ZipArchive
