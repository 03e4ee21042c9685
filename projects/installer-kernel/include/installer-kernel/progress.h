#pragma once
// The record of the progress signal.

namespace InstallerKernel {

struct Progress {
  double position = 0;  // finished fraction (0 to 1) of the running action
};

}  // namespace InstallerKernel
