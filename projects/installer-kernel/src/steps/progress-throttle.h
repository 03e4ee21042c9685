#pragma once
// The throttle of a step's own progress reports: the first report passes, later ones only when
// they exceed the last one that passed by more than 3 percentage points.
#include <optional>

namespace InstallerKernel {

class ProgressThrottle {
 public:
  // True when `percent` should be raised; it then becomes the mark for the next reports.
  bool Pass(double percent) {
    if (last_ && !(percent > *last_ + 3.0)) return false;
    last_ = percent;
    return true;
  }

 private:
  std::optional<double> last_;
};

}  // namespace InstallerKernel
