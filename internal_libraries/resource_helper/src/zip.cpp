/*
 * Connects the shared unpacking to an optional std::stop_token, with no progress, no required
 * programs and no written-file callback. A stop counts only when a token is present.
 */
#include "resource_helper/zip.h"

#include "unpack.h"

namespace ArchiveHelper::Zip {

void StdProgressListener::progression(double) {}

int StdProgressListener::cancel() {
  return stop_token_ && stop_token_->has_value() && (*stop_token_)->stop_requested() ? 1 : 0;
}

void UnpackArchive(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                   std::optional<std::stop_token> stop_token) {
  // The listener holds a pointer to the by-value parameter, which lives until UnpackEntries
  // returns.
  StdProgressListener listener(&stop_token);
  UnpackEntries(archive_path, destination, {}, listener,
                [&] { return stop_token.has_value() && stop_token->stop_requested(); });
}

}  // namespace ArchiveHelper::Zip
