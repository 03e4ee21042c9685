// Reads an X display as a user would see it: finds the window whose title begins with the given
// text and prints its title, place, size, icon size, whether it is a top-level window, the title
// of its owner (the window it is transient for), its window type and whether it is modal, as one
// JSON line; with a PNG path it also writes a picture of the window once it has drawn its first
// frame; with --pixel it adds the colours shown at points of the window (one frame's, "#rrggbb"
// joined by blanks); with --click it presses and releases the left button at a point of the window
// (window coordinates), as the user's mouse would (button 3: the right one; TIMES quick clicks in a
// row); with --key it types keys into the window (X key names joined by "+", such as "Escape" or
// "Control_L+r"); with --drag it presses there, moves the mouse by DX, DY in small steps and releases.
// A window not seen yet (mapped, on the screen, with a shape that is not empty) is waited for, 60 s
// or --wait SECONDS (0: one look). Exit 0 with the JSON line; 1 with a sentence on stderr when none
// is seen by then or the window goes while the probe looks; 2 on wrong usage; 3 with a sentence
// when the probe itself fails (no X display, an X error on a window still seen, no picture written).
// With --count it prints how many top-level windows are seen, whatever their titles.
//   window-probe TITLE-PREFIX [--wait SECONDS] [PNG]
//   window-probe TITLE-PREFIX [--wait SECONDS] --pixel X Y [X Y ...]
//   window-probe TITLE-PREFIX [--wait SECONDS] --click X Y [BUTTON [TIMES]]
//   window-probe TITLE-PREFIX [--wait SECONDS] --key KEYS
//   window-probe TITLE-PREFIX [--wait SECONDS] --drag X Y DX DY
//   window-probe - --count
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <chrono>
#include <string>
#include <vector>

#include "window-picture.h"
#include "x-errors.h"

namespace {

using namespace window_probe;

// Long enough for a program starting on a busy machine.
constexpr long kDefaultWaitSeconds = 60;
// A window seen draws its first frame within this even on a busy machine.
constexpr std::chrono::seconds kFirstFrameWait{60};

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

// The atoms of a property (empty when it is not set).
std::vector<Atom> Atoms(Display* display, Window window, const char* property) {
  Atom type;
  int format;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> atoms;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &left, &data) == Success &&
      data) {
    atoms.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
    XFree(data);
  }
  return atoms;
}

std::string AtomName(Display* display, Atom atom) {
  char* name = XGetAtomName(display, atom);
  std::string text = name ? name : "";
  if (name) XFree(name);
  return text;
}

std::string Owner(Display* display, Window window) {
  Window owner = None;
  return XGetTransientForHint(display, window, &owner) && owner != None ? Title(display, owner) : "";
}

std::string WindowType(Display* display, Window window) {
  const auto types = Atoms(display, window, "_NET_WM_WINDOW_TYPE");
  if (types.empty()) return "";
  std::string name = AtomName(display, types.front());
  const std::string prefix = "_NET_WM_WINDOW_TYPE_";
  if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool Modal(Display* display, Window window) {
  const Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
  for (Atom state : Atoms(display, window, "_NET_WM_STATE"))
    if (state == modal) return true;
  return false;
}

// A window manager marks the windows it manages with WM_STATE and puts each into a frame of its own.
bool Managed(Display* display, Window window) {
  Atom type = None;
  int format;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  XGetWindowProperty(display, window, wm_state, 0, 2, False, wm_state, &type, &format, &count, &left, &data);
  if (data) XFree(data);
  return type == wm_state;
}

std::vector<Window> Children(Display* display, Window window, Window* parent) {
  Window root;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> list;
  if (!XQueryTree(display, window, &root, parent, &children, &count)) return list;
  list.assign(children, children + count);
  if (children) XFree(children);
  return list;
}

bool TopLevel(Display* display, Window window) {
  Window parent = None;
  Children(display, window, &parent);
  return parent == DefaultRootWindow(display) || Managed(display, window);
}

// A window of its own, as a person counts them: a managed one, or one on the screen's root that
// is no window manager's frame.
bool CountsAsWindow(Display* display, Window window) {
  if (Managed(display, window)) return true;
  Window parent = None;
  const auto children = Children(display, window, &parent);
  if (parent != DefaultRootWindow(display)) return false;
  return std::none_of(children.begin(), children.end(), [&](Window child) { return Managed(display, child); });
}

// Whether a person can see any of it: mapped, on the screen, its shape not empty.
bool Seen(Display* display, Window window, const XWindowAttributes& attributes) {
  if (attributes.map_state != IsViewable) return false;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  const Screen* screen = DefaultScreenOfDisplay(display);
  if (x + attributes.width <= 0 || y + attributes.height <= 0 || x >= screen->width || y >= screen->height) return false;
  // A window manager's frame takes over the window's shape some time after the window set it:
  // until then the frame shows nothing of it, so every window up to the root must have a shape.
  for (Window on_the_way = window; on_the_way != None && on_the_way != DefaultRootWindow(display);) {
    int count = 0, ordering = 0;
    XRectangle* shape = XShapeGetRectangles(display, on_the_way, ShapeBounding, &count, &ordering);
    if (shape) XFree(shape);
    if (count == 0) return false;
    Window parent = None;
    Children(display, on_the_way, &parent);
    on_the_way = parent;
  }
  return true;
}

// "#rrggbb" of the window's pixel at x, y.
std::string Pixel(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return "";
  const unsigned long pixel = XGetPixel(image, 0, 0);
  char text[8];
  std::snprintf(text, sizeof text, "#%06lx", pixel & 0xFFFFFF);
  XDestroyImage(image);
  return text;
}

// To the window, as after the user has clicked into it.
bool PressKeys(Display* display, Window window, const std::string& keys) {
  std::vector<KeyCode> codes;
  for (std::size_t start = 0; start <= keys.size();) {
    const std::size_t end = std::min(keys.find('+', start), keys.size());
    const KeySym symbol = XStringToKeysym(keys.substr(start, end - start).c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (!code) return false;
    codes.push_back(code);
    start = end + 1;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XSync(display, False);
  return true;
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

// A window gone meanwhile is not clicked (its X error tells).
void Click(Display* display, Window window, int x, int y, unsigned int button, int times) {
  int screen_x = 0, screen_y = 0;
  Window child;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screen_x, &screen_y, &child)) return;
  XTestFakeMotionEvent(display, -1, screen_x, screen_y, CurrentTime);
  for (int click = 0; click < times; ++click) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
  }
  XSync(display, False);
}

void Drag(Display* display, Window window, int x, int y, int dx, int dy) {
  int screen_x = 0, screen_y = 0;
  Window child;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screen_x, &screen_y, &child)) return;
  const auto pause = [display] {
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  const auto origin = [&] {
    int x = 0, y = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return std::make_pair(x, y);
  };
  const auto start = origin();
  XTestFakeMotionEvent(display, -1, screen_x, screen_y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  pause();
  constexpr int kSteps = 10;
  for (int step = 1; step <= kSteps; ++step) {
    XTestFakeMotionEvent(display, -1, screen_x + dx * step / kSteps, screen_y + dy * step / kSteps, CurrentTime);
    pause();
  }
  // Held, as a person holds it, until the window has followed (a slow program starts the move late).
  for (int wait = 0; wait < 100 && origin() == start; ++wait) pause();
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  pause();
}

// The window asked for, once a person could see it; none when it is not seen.
struct SeenWindow {
  Window window = None;
  XWindowAttributes attributes{};
};

std::optional<SeenWindow> FindSeen(Display* display, const std::string& prefix) {
  std::vector<Window> windows;
  Collect(display, DefaultRootWindow(display), windows);
  for (Window window : windows) {
    SeenWindow seen{window, {}};
    if (!XGetWindowAttributes(display, window, &seen.attributes) || !Seen(display, window, seen.attributes)) continue;
    if (Title(display, window).rfind(prefix, 0) == 0) return seen;
  }
  return std::nullopt;
}

int CountSeen(Display* display) {
  std::vector<Window> windows;
  Collect(display, DefaultRootWindow(display), windows);
  int count = 0;
  for (Window window : windows) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && Seen(display, window, attributes) &&
        CountsAsWindow(display, window))
      ++count;
  }
  return count;
}

// What a person sees of the window, as one JSON line.
std::string Describe(Display* display, const SeenWindow& seen, const std::string& pixel) {
  const auto icon = IconSize(display, seen.window);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, seen.window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  const auto text = [](const std::string& value) { return "\"" + Escape(value) + "\""; };
  const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  return "{\"title\":" + text(Title(display, seen.window)) + ",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(seen.attributes.width) +
         ",\"height\":" + std::to_string(seen.attributes.height) + ",\"icon_width\":" + std::to_string(icon.first) +
         ",\"icon_height\":" + std::to_string(icon.second) + ",\"top_level\":" +
         flag(TopLevel(display, seen.window)) + ",\"owner\":" + text(Owner(display, seen.window)) +
         ",\"type\":" + text(WindowType(display, seen.window)) + ",\"modal\":" + flag(Modal(display, seen.window)) +
         ",\"pixel\":" + text(pixel) + "}";
}

// Colours of one frame at the points given as X Y pairs; "" when one cannot be read.
std::string Pixels(Display* display, Window window, const std::vector<int>& points) {
  std::string pixels;
  XGrabServer(display);
  for (std::size_t at = 0; at + 1 < points.size(); at += 2) {
    const std::string colour = Pixel(display, window, points[at], points[at + 1]);
    if (colour.empty()) {
      pixels.clear();
      break;
    }
    pixels += (pixels.empty() ? "" : " ") + colour;
  }
  XUngrabServer(display);
  return pixels;
}

int Gone(Display* display, const std::string& prefix) {
  std::fprintf(stderr, "window-probe: the window whose title begins with \"%s\" can no longer be seen on %s"
               " (it went while the probe looked)\n", prefix.c_str(), DisplayString(display));
  return kNoneSeen;
}

// After X refused a request about the window: it went, or the probe failed on a window still seen.
int AfterXError(Display* display, const std::string& prefix, Window window, const std::string& error) {
  XWindowAttributes attributes;
  const bool still_seen = XGetWindowAttributes(display, window, &attributes) && Seen(display, window, attributes);
  TakeXErrors(display);
  if (!still_seen) return Gone(display, prefix);
  std::fprintf(stderr, "window-probe: X error on the window whose title begins with \"%s\": %s\n", prefix.c_str(),
               error.c_str());
  return kProbeFailed;
}

// Does what `words` ask of the window; the exit code. `picture_limit`: the longest wait for a
// window's first frame.
int Do(Display* display, const std::string& prefix, const SeenWindow& seen, const std::vector<std::string>& words,
       std::chrono::steady_clock::time_point picture_limit) {
  const auto word = [&](std::size_t at) { return at < words.size() ? words[at] : std::string(); };
  const auto number = [&](std::size_t at) { return std::atoi(word(at).c_str()); };
  const std::string command = word(0);
  if (command == "--key") {
    if (PressKeys(display, seen.window, word(1))) return kShown;
    std::fprintf(stderr, "window-probe: not an X key name in \"%s\"\n", word(1).c_str());
    return kWrongUsage;
  }
  if (command == "--drag") {
    Drag(display, seen.window, number(1), number(2), number(3), number(4));
    return kShown;
  }
  if (command == "--click") {
    Click(display, seen.window, number(1), number(2), words.size() > 3 ? static_cast<unsigned int>(number(3)) : 1u,
          words.size() > 4 ? number(4) : 1);
    return kShown;
  }
  if (command.empty()) return kShown;
  switch (WritePicture(display, seen.window, seen.attributes, command, picture_limit)) {
    case Picture::kWritten:
      return kShown;
    case Picture::kGone:
      return Gone(display, prefix);
    case Picture::kXError:
      return kProbeFailed;  // unless the error shows the window went
    case Picture::kNotWritten:
      break;
  }
  std::fprintf(stderr, "window-probe: could not write the picture %s\n", command.c_str());
  return kProbeFailed;
}

// Prints what a person sees of the window, once what `words` ask is done; the exit code.
int Act(Display* display, const std::string& prefix, const SeenWindow& seen, const std::vector<std::string>& words,
        std::chrono::steady_clock::time_point picture_limit) {
  std::vector<int> points;
  if (!words.empty() && words[0] == "--pixel")
    for (std::size_t at = 1; at < words.size(); ++at) points.push_back(std::atoi(words[at].c_str()));
  const std::string pixel = points.empty() ? "" : Pixels(display, seen.window, points);
  const std::string description = Describe(display, seen, pixel);
  std::string error = TakeXErrors(display);
  // Nothing is done to a window that went while it was described.
  const int code = error.empty() && points.empty() ? Do(display, prefix, seen, words, picture_limit) : kShown;
  if (error.empty()) error = TakeXErrors(display);
  if (!error.empty()) return AfterXError(display, prefix, seen.window, error);
  if (code == kShown) std::printf("%s\n", description.c_str());
  return code;
}

// The words after the title prefix, as the usage names them.
bool WellFormed(const std::vector<std::string>& words) {
  const std::string command = words.empty() ? "" : words[0];
  const std::size_t count = words.size();
  if (command == "--count") return count == 1;
  if (command == "--pixel") return count >= 3 && count % 2 == 1;
  if (command == "--click") return count >= 3 && count <= 5;
  if (command == "--key") return count == 2;
  if (command == "--drag") return count == 5;
  return count <= 1 && command.rfind("--", 0) != 0;
}

constexpr const char* kUsage =
    "usage: window-probe [--wait SECONDS] TITLE-PREFIX [PNG | --pixel X Y [X Y ...] | --click X Y [BUTTON [TIMES]] |"
    " --key KEYS | --drag X Y DX DY]\n"
    "       window-probe - --count\n";

}  // namespace

int main(int argc, char** argv) {
  // A window still on its way (the program starting, a page loading) is waited for.
  long wait_seconds = kDefaultWaitSeconds;
  std::vector<std::string> words;
  for (int at = 1; at < argc; ++at) {
    if (std::string(argv[at]) != "--wait") {
      words.emplace_back(argv[at]);
      continue;
    }
    char* end = nullptr;
    wait_seconds = at + 1 < argc ? std::strtol(argv[at + 1], &end, 10) : -1;
    if (at + 1 >= argc || *end != '\0' || wait_seconds < 0) {
      std::fputs(kUsage, stderr);
      return kWrongUsage;
    }
    ++at;
  }
  if (words.empty() || !WellFormed({words.begin() + 1, words.end()})) {
    std::fputs(kUsage, stderr);
    return kWrongUsage;
  }
  const std::string prefix = words.front();
  words.erase(words.begin());
  const char* display_name = std::getenv("DISPLAY");
  CatchXErrors();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window-probe: cannot open the X display \"%s\" (set DISPLAY to a running X server)\n",
                 display_name ? display_name : "");
    return kProbeFailed;
  }
  if (!words.empty() && words[0] == "--count") {
    std::printf("{\"count\":%d}\n", CountSeen(display));
    XCloseDisplay(display);
    return kShown;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  // Windows that go while the screen is read are simply not among those seen.
  auto seen = FindSeen(display, prefix);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = FindSeen(display, prefix);
  }
  TakeXErrors(display);
  if (!seen) {
    std::fprintf(stderr, "window-probe: no window whose title begins with \"%s\" can be seen on %s after %ld s\n",
                 prefix.c_str(), DisplayString(display), wait_seconds);
    XCloseDisplay(display);
    return kNoneSeen;
  }
  const auto first_frame_limit = std::max(deadline, std::chrono::steady_clock::now() + kFirstFrameWait);
  const int code = Act(display, prefix, *seen, words, first_frame_limit);
  XCloseDisplay(display);
  return code;
}
