/*
 * Writes an error line meant to last: through the default logger when one is set, otherwise
 * through a file logger made once in a new private temporary folder.
 */
#include "installer-kernel/lasting-log.h"

#include <spdlog/sinks/basic_file_sink.h>

#include <memory>
#include <mutex>

#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"

namespace InstallerKernel {
namespace {

constexpr char kFileName[] = "left-for-good.txt";

// Not in the loggers' registry, so that dropping them leaves it; nothing when no private folder
// can be made.
std::shared_ptr<spdlog::logger> MakeLastingLogger() {
  try {
    const auto folder = GetUniqueTempPath();
    if (!CreatePrivateFolder(folder)) return nullptr;
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(PathToUtf8(folder / kFileName));
    auto logger = std::make_shared<spdlog::logger>("lasting", std::move(sink));
    // Flushing from trace, the lowest level, writes each message to the file as it is logged.
    logger->flush_on(spdlog::level::trace);
    return logger;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

void LogLastingError(const std::string& line) {
  if (spdlog::default_logger()) {
    LOG_ERROR("{}", line);
    return;
  }
  static std::once_flag made;
  static std::shared_ptr<spdlog::logger> lasting;
  // Only the first caller builds the logger, even across threads; if that fails, lasting stays
  // null and later lines are dropped.
  std::call_once(made, [] { lasting = MakeLastingLogger(); });
  if (lasting) lasting->error(line);
}

}  // namespace InstallerKernel
