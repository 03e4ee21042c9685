#include <boost/thread/thread.hpp>
#include <nlohmann/json.hpp>

#include <exception>
#include <vector>

#include "brand/names.h"
#include "common_helpers/text.h"
#include "installer-kernel/base-action.h"
#include "logging/logging.h"
#include "resource_helper/zip-archive.h"
#include "steps/progress-throttle.h"
#include "steps/step-statistics.h"

namespace InstallerKernel {

std::vector<std::filesystem::path> BaseAction::ExtractArchive(const std::filesystem::path& archive_path,
                                                              const std::filesystem::path& dir_path) const {
  LOG_DEBUG("archive_path={}. dir_path={}", Utf16ToUtf8(PathToWString(archive_path)),
            Utf16ToUtf8(PathToWString(dir_path)));
  try {
    TrackStep(context_, Step::ExtractArchive, Status::Started, nullptr);
    ProgressThrottle throttle;
    std::vector<std::filesystem::path> written;
    // An archive without the application (an empty download, a wrong file) must not pass for an
    // install: it fails here, before anything is written or any of the installation is touched.
    // The setup program is required too: the uninstall entry and link run the version folder's.
    // Both must be programs: an empty file or a link would leave them naming no program.
    ArchiveHelper::ZipArchive::Extract({archive_path, dir_path,
                                        [&](double percent) {
                                          if (throttle.Pass(percent)) RaiseProgress(CalcProgress(percent));
                                        },
                                        {WStringToPath(GetDesktopAppExeName()), kUninstallerName},
                                        [&written](const std::filesystem::path& file) { written.push_back(file); }});
    boost::this_thread::interruption_point();
    TrackStep(context_, Step::ExtractArchive, Status::Succeeded, nullptr);
    return written;
  } catch (const std::exception& e) {
    LOG_ERROR("failed to extract archive. error={}", e.what());
    TrackStep(context_, Step::ExtractArchive, Status::Failed, {{"Error", e.what()}});
    throw;
  }
}

}  // namespace InstallerKernel
