#include "page-engine-testing/scoped-display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace page_engine::testing {

ScopedDisplay::ScopedDisplay() {
  if (const char* display = std::getenv("DISPLAY")) {
    had_previous_ = true;
    previous_ = display;
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  server_ = fork();
  if (server_ == 0) {
    close(pipe_fds[0]);
    const std::string fd = std::to_string(pipe_fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  // Xvfb writes the display number once it accepts clients.
  std::string number;
  pollfd wait{pipe_fds[0], POLLIN, 0};
  while (poll(&wait, 1, 20000) > 0) {
    char c;
    if (read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(pipe_fds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
}

ScopedDisplay::~ScopedDisplay() {
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  if (had_previous_) {
    setenv("DISPLAY", previous_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace page_engine::testing
