#pragma once
// The unpacking shared by Zip::UnpackArchive and ZipArchive::Extract; they differ in the
// listener handed to the archive and in the stop test made before each entry.
#include <filesystem>
#include <functional>

#include "zip_archive/progress-listener.h"

namespace ArchiveHelper {

// `required_file` (relative to the destination; empty: none) must be one of the archive's files,
// checked before anything is written.
void UnpackEntries(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                   const std::filesystem::path& required_file, zip_archive::ProgressListener& listener,
                   const std::function<bool()>& stop_requested);

}  // namespace ArchiveHelper
