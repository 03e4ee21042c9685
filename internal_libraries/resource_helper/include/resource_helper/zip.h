#pragma once
// Unpacking a zip file with a stop token (the engine library at start-up).
#include <filesystem>
#include <optional>
#include <stop_token>

#include "zip_archive/progress-listener.h"

namespace ArchiveHelper::Zip {

// Answers the archive library's cancel query from the caller's optional stop token; ignores progress.
class StdProgressListener : public zip_archive::ProgressListener {
 public:
  explicit StdProgressListener(const std::optional<std::stop_token>* stop_token) : stop_token_(stop_token) {}
  void progression(double p) override;
  int cancel() override;

 private:
  const std::optional<std::stop_token>* stop_token_;
};

// Unpacks every entry of the zip file into `destination`, creating folders as needed. Names are
// read by Windows rules ("/" and "\" separate folders). Checks the token before each entry and
// throws boost::thread_interrupted on a stop. Throws std::runtime_error "failed to open archive",
// "not enough disk space. required={}. available={}" (the announced sizes against the free space,
// before anything is written), "failed to get free disk space. path={}", "invalid entry name.
// name={}" (a name that would leave the destination, names a drive or a device, or holds a
// control character or one of "<>\"|?*"), "duplicate entry name. name={}" (a name Windows takes
// for an earlier one's, or one that needs a file of the archive as a folder; names are checked
// before anything is written), "failed to create file. path={}", "failed to write file. path={}", "failed to read
// archive entry. name={}" (also for an entry that inflates past its announced size) or "... index={}"
// (an entry whose name or size cannot be read); std::filesystem::filesystem_error when a folder
// cannot be created. Entries written before a failure stay; the file being written is removed.
void UnpackArchive(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                   std::optional<std::stop_token> stop_token = std::nullopt);

}  // namespace ArchiveHelper::Zip
