#pragma once
// Programs a setup program starts and leaves running when it ends (the newer setup program of a
// self-update): while an AdoptedPrograms lives they become children of the test process, which
// can then wait for them.
#include <chrono>
#include <string>

namespace Scenarios {

class AdoptedPrograms {
 public:
  AdoptedPrograms();
  ~AdoptedPrograms();
  AdoptedPrograms(const AdoptedPrograms&) = delete;
  AdoptedPrograms& operator=(const AdoptedPrograms&) = delete;

  // The exit code of the adopted process `pid`; -1 when it did not end within `timeout`.
  static int WaitFor(int pid, std::chrono::seconds timeout);
  // The same for the one program the host started whose command line names `name`; -1 also
  // when the host started none.
  static int WaitForStarted(const std::string& name, std::chrono::seconds timeout);
};

}  // namespace Scenarios
