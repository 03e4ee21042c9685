#pragma once
// An X server of the test's own (Xvfb, 1024x768x24) for window tests: started on a free display
// number, named in DISPLAY while alive, stopped afterwards.
#include <string>
#include <sys/types.h>

namespace page_engine::testing {

class ScopedDisplay {
 public:
  ScopedDisplay();
  ~ScopedDisplay();
  ScopedDisplay(const ScopedDisplay&) = delete;
  ScopedDisplay& operator=(const ScopedDisplay&) = delete;

  // ":<n>"; empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t server_ = -1;
  std::string name_;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace page_engine::testing
