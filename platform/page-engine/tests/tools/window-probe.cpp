// Reads an X display as a user would see it: finds the top-level window whose title begins with
// the given text and prints its title, place, size and icon size as one JSON line; with a PNG
// path it also writes a picture of the window; with --click it presses and releases the left
// button at a point of the window (window coordinates), as the user's mouse would; with --drag it
// presses there, moves the mouse by DX, DY in small steps and releases. Exit 1 when no such
// window is mapped.
//   window-probe TITLE-PREFIX [PNG]
//   window-probe TITLE-PREFIX --click X Y
//   window-probe TITLE-PREFIX --drag X Y DX DY
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

namespace {

std::string Title(Display* display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 4096, False, utf8, &type, &format, &count, &left, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Width and height of the first image of _NET_WM_ICON; zeros without an icon.
std::pair<long, long> IconSize(Display* display, Window window) {
  const Atom net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type;
  int format;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::pair<long, long> size{0, 0};
  if (XGetWindowProperty(display, window, net_wm_icon, 0, 2, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
          Success &&
      data) {
    if (count == 2) size = {reinterpret_cast<long*>(data)[0], reinterpret_cast<long*>(data)[1]};
    XFree(data);
  }
  return size;
}

void Collect(Display* display, Window window, std::vector<Window>& out) {
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    out.push_back(children[i]);
    Collect(display, children[i], out);
  }
  if (children) XFree(children);
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool Click(Display* display, Window window, int x, int y) {
  int screen_x = 0, screen_y = 0;
  Window child;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screen_x, &screen_y, &child))
    return false;
  XTestFakeMotionEvent(display, -1, screen_x, screen_y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  return true;
}

bool Drag(Display* display, Window window, int x, int y, int dx, int dy) {
  int screen_x = 0, screen_y = 0;
  Window child;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screen_x, &screen_y, &child))
    return false;
  const auto pause = [display] {
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  XTestFakeMotionEvent(display, -1, screen_x, screen_y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  pause();
  constexpr int kSteps = 10;
  for (int step = 1; step <= kSteps; ++step) {
    XTestFakeMotionEvent(display, -1, screen_x + dx * step / kSteps, screen_y + dy * step / kSteps, CurrentTime);
    pause();
  }
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  pause();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window-probe TITLE-PREFIX [PNG | --click X Y | --drag X Y DX DY]\n");
    return 2;
  }
  const std::string prefix = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  std::vector<Window> windows;
  Collect(display, DefaultRootWindow(display), windows);
  for (Window window : windows) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
    const std::string title = Title(display, window);
    if (title.rfind(prefix, 0) != 0) continue;
    const auto icon = IconSize(display, window);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    std::printf("{\"title\":\"%s\",\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d,\"icon_width\":%ld,"
                "\"icon_height\":%ld}\n",
                Escape(title).c_str(), x, y, attributes.width, attributes.height, icon.first, icon.second);
    if (argc > 6 && std::string(argv[2]) == "--drag") {
      const bool dragged = Drag(display, window, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                                std::atoi(argv[6]));
      XCloseDisplay(display);
      return dragged ? 0 : 1;
    }
    if (argc > 4 && std::string(argv[2]) == "--click") {
      const bool clicked = Click(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
      XCloseDisplay(display);
      return clicked ? 0 : 1;
    }
    if (argc > 2) {
      cairo_surface_t* surface =
          cairo_xlib_surface_create(display, window, attributes.visual, attributes.width, attributes.height);
      const bool written = cairo_surface_write_to_png(surface, argv[2]) == CAIRO_STATUS_SUCCESS;
      cairo_surface_destroy(surface);
      if (!written) return 1;
    }
    XCloseDisplay(display);
    return 0;
  }
  XCloseDisplay(display);
  return 1;
}
