#include "installer-kernel/kernel-holder.h"

#include "logging/logging.h"

std::shared_ptr<InstallerKernel::IKernel> KernelHolder::Instance() {
  LOG_DEBUG("");
  // Built once, also when threads call at the same time; a throwing build is tried again.
  static KernelHolder holder;
  return holder.kernel;
}

KernelHolder::KernelHolder() {
  LOG_DEBUG("");
  kernel = std::make_shared<InstallerKernel::Kernel>();
}
