/*
 * Keeps the first X error since the last take in a shared string instead of letting Xlib end the
 * process, and ends the probe with kProbeFailed when the connection drops. XErrorsPending and
 * TakeXErrors sync first, so errors of requests already sent reach RememberError before the string
 * is read.
 */
#include "x-errors.h"

#include <cstdio>
#include <cstdlib>

namespace window_probe {
namespace {

std::string first_error;

int RememberError(Display* display, XErrorEvent* error) {
  // Later errors are dropped, so the text names the first failing request.
  if (!first_error.empty()) return 0;
  char text[256] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  first_error = std::string(text) + " (request " + std::to_string(error->request_code) + "." +
                std::to_string(error->minor_code) + ", resource " + std::to_string(error->resourceid) + ")";
  return 0;
}

int ConnectionLost(Display* display) {
  std::fprintf(stderr, "window-probe: lost the X display %s\n", DisplayString(display));
  std::_Exit(kProbeFailed);
}

}  // namespace

void CatchXErrors() {
  XSetErrorHandler(RememberError);
  XSetIOErrorHandler(ConnectionLost);
}

bool XErrorsPending(Display* display) {
  XSync(display, False);
  return !first_error.empty();
}

std::string TakeXErrors(Display* display) {
  XSync(display, False);
  std::string error;
  error.swap(first_error);
  return error;
}

}  // namespace window_probe
