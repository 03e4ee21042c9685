#include "interactive-run.h"

#include "logging/logging.h"

int StartWithUi() {
  LOG_ERROR("interactive run is not available. use --silent");
  return 1;
}
