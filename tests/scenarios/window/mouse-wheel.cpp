/*
 * Turns the mouse wheel on an X display through XTest: the pointer is moved once, then each notch
 * is a press and release of button 5, flushed before the display closes.
 */
#include "mouse-wheel.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace setup_window_testing {

bool ScrollDown(const std::string& display_name, int x, int y, int notches) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  // A screen number of -1 places the pointer on the screen it is already on.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  for (int i = 0; i < notches; ++i) {  // button 5 is the wheel's downward turn
    XTestFakeButtonEvent(display, 5, True, CurrentTime);
    XTestFakeButtonEvent(display, 5, False, CurrentTime);
  }
  XFlush(display);
  XCloseDisplay(display);
  return true;
}

}  // namespace setup_window_testing
