#pragma once
// The unpacking shared by Zip::UnpackArchive and ZipArchive::Extract; they differ in the
// listener handed to the archive and in the stop test made before each entry.
#include <filesystem>
#include <functional>
#include <vector>

#include "zip_archive/progress-listener.h"

namespace ArchiveHelper {

// Each of `required_programs` (relative to the destination) must be a Windows program among the
// archive's file entries (ZipArchive::ExtractParams), checked before anything is written.
// `on_written`, when given, is told each file once it is written.
void UnpackEntries(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                   const std::vector<std::filesystem::path>& required_programs,
                   zip_archive::ProgressListener& listener,
                   const std::function<bool()>& stop_requested,
                   const std::function<void(const std::filesystem::path&)>& on_written = {});

}  // namespace ArchiveHelper
