#pragma once
// Reports a step's outcome to the run's statistics, which the kernel keeps alive for the whole run.
#include <nlohmann/json.hpp>

#include "installer-kernel/action-context.h"
#include "installer-kernel/statistics-interface.h"

namespace InstallerKernel {

inline void TrackStep(const ActionContext& context, Step step, Status status, const nlohmann::json& data) {
  if (const auto statistics = context.statistics.lock()) statistics->TrackExecuteActionStep(step, status, data);
}

}  // namespace InstallerKernel
