#pragma once
// The one process-wide kernel.
#include <memory>

#include "installer-kernel/kernel.h"

class KernelHolder {
 public:
  // The kernel, built by the first call (safe against concurrent first calls); a failed build
  // throws its exception and the next call tries again. The kernel lives until process exit.
  static std::shared_ptr<InstallerKernel::IKernel> Instance();

 private:
  KernelHolder();

  std::shared_ptr<InstallerKernel::IKernel> kernel;
};
