/*
 * A note file in the program data settings folder records that the older edition's data was not
 * all carried over. It is written with a JSON list of that edition's data folders, checked by its
 * presence, and removed once the carry-over finishes. FailIfMsiBasedGwMigrationUnfinished turns a
 * standing note into a failed run. A note that can't be checked counts as present, so a doubt
 * keeps the run failing rather than passing.
 */
#include "installer-kernel/actions/unfinished-migration.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <system_error>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "installer-kernel/actions/migrated-user.h"
#include "logging/logging.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoteName = "msi-based-gw-unfinished";

fs::path NotePath() { return GetProgramDataDir() / "settings" / kNoteName; }

std::string DataFoldersText() {
  nlohmann::json folders = nlohmann::json::array();
  for (const auto& folder : MsiBasedGwDataFolders()) folders.push_back(folder.string());
  return folders.dump();
}

}  // namespace

std::vector<fs::path> MsiBasedGwDataFolders() { return {GetMsiBasedGwProgramDataDir(), GetMsiBasedGwUserDataDir()}; }

bool IsMsiBasedGwMigrationUnfinished() {
  std::error_code error;
  // symlink_status sees the note itself, so a dangling link still counts. A missing note yields
  // no_such_file_or_directory, which is not treated as an error here.
  const bool noted = fs::exists(fs::symlink_status(NotePath(), error));
  if (error && error != std::errc::no_such_file_or_directory) {
    LOG_ERROR("unfinished migration note can't be checked, counted as there. error={}", error.message());
    return true;
  }
  return noted;
}

void NoteMsiBasedGwMigrationUnfinished() {
  LOG_WARN("msi based gw migration unfinished. data_folders={}", DataFoldersText());
  try {
    WriteMarkerFile(kNoteName, DataFoldersText());
  } catch (const std::exception& error) {
    LOG_ERROR("failed to note unfinished migration. error={}", error.what());
    // Unnoted, the rest would never be carried and the run would end as a success.
    throw;
  }
}

void ClearMsiBasedGwMigrationUnfinished() {
  std::error_code error;
  // remove returns false with no error when there was no note, so nothing finished and nothing is
  // logged.
  if (!fs::remove(NotePath(), error) && !error) return;
  if (error) {
    LOG_ERROR("failed to remove unfinished migration note. error={}", error.message());
  } else {
    LOG_INFO("msi based gw migration finished");
  }
}

void FailIfMsiBasedGwMigrationUnfinished() {
  if (!IsMsiBasedGwMigrationUnfinished()) return;
  LOG_ERROR("msi based gw data not all carried over, kept where it is. data_folders={}", DataFoldersText());
  throw std::runtime_error("The older edition's data was not all carried over; it is kept in " + DataFoldersText());
}

}  // namespace InstallerKernel
