#pragma once
// An X server of the test's own (Xvfb, 1024x768x24) for window tests: started on a free display
// number, named in DISPLAY while alive, stopped afterwards; with a window manager (openbox) on it
// when asked, as on a person's desktop.
#include <string>
#include <sys/types.h>

namespace page_engine::testing {

class ScopedDisplay {
 public:
  explicit ScopedDisplay(bool with_window_manager = false);
  ~ScopedDisplay();
  ScopedDisplay(const ScopedDisplay&) = delete;
  ScopedDisplay& operator=(const ScopedDisplay&) = delete;

  // ":<n>"; empty when the server, or the window manager asked for, did not start.
  const std::string& name() const { return name_; }

 private:
  bool StartWindowManager();

  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  std::string name_;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace page_engine::testing
