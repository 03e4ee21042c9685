#include "page-engine-testing/scoped-display.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace page_engine::testing {
namespace {

// Far longer than Xvfb or openbox take to start on a saturated machine.
constexpr int kStartLimitMs = 120'000;

}  // namespace

ScopedDisplay::ScopedDisplay(bool with_window_manager) {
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
  // Xvfb writes the display number once it accepts clients (a busy machine takes seconds).
  std::string number;
  pollfd wait{pipe_fds[0], POLLIN, 0};
  while (poll(&wait, 1, kStartLimitMs) > 0) {
    char c;
    if (read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(pipe_fds[0]);
  if (number.empty()) return;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  if (!with_window_manager || StartWindowManager()) name_ = ":" + number;
}

// Started on DISPLAY; ready once it names itself on the root window.
bool ScopedDisplay::StartWindowManager() {
  window_manager_ = fork();
  if (window_manager_ == 0) {
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (window_manager_ < 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  bool ready = false;
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
       !ready && std::chrono::steady_clock::now() < give_up;) {
    Atom type = None;
    int format;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format, &count,
                       &left, &data);
    if (data) XFree(data);
    ready = count == 1;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  XCloseDisplay(display);
  return ready;
}

ScopedDisplay::~ScopedDisplay() {
  if (window_manager_ > 0) {
    kill(window_manager_, SIGTERM);
    waitpid(window_manager_, nullptr, 0);
  }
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
