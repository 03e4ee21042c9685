/*
 * Flushes the default logger, when one exists, then unregisters every logger.
 */
#include "logging/logging.h"

namespace Logging {

void DropLoggers() {
  if (const auto logger = spdlog::default_logger()) {
    logger->flush();
    spdlog::drop_all();
  }
}

}  // namespace Logging
