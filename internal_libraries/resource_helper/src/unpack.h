#pragma once
// The unpacking shared by Zip::UnpackArchive and ZipArchive::Extract; they differ in the
// listener handed to the archive and in the stop test made before each entry.
#include <filesystem>
#include <functional>

#include "zip_archive/progress-listener.h"

namespace ArchiveHelper {

void UnpackEntries(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                   zip_archive::ProgressListener& listener, const std::function<bool()>& stop_requested);

}  // namespace ArchiveHelper
