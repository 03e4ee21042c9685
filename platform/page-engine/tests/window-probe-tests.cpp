// window-probe as a person at the keyboard uses it: a window still on its way is waited for, a
// picture waits for the window's first frame, a window that goes while the probe looks is one that
// cannot be seen, and when none can be seen the probe says so instead of ending without a word.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <unistd.h>

#include "page-engine-testing/scoped-display.h"
#include "winhost/testing/scoped-host-root.h"

namespace {

namespace fs = std::filesystem;
using winhost::testing::CommandResult;
using winhost::testing::RunCommand;

CommandResult Probe(const std::string& display, const std::string& arguments) {
  return RunCommand("DISPLAY=" + display + " '" GW_WINDOW_PROBE "' " + arguments + " 2>&1");
}

// Whether a window-probe process is connected to an X server (it looks at once after that).
bool ProbeConnected() {
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    std::error_code ignored;
    if (fs::read_symlink(process.path() / "exe", ignored) != fs::path(GW_WINDOW_PROBE)) continue;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", ignored)) {
      if (fs::read_symlink(fd.path(), ignored).string().rfind("socket:", 0) == 0) return true;
    }
  }
  return false;
}

// A plain top-level window with a title, shown until destroyed: white, or undrawn (showing the
// screen's black until it draws itself).
class TitledWindow {
 public:
  explicit TitledWindow(const std::string& title, bool drawn = true) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0xFFFFFF;
    attributes.background_pixmap = None;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 100, 100, 300, 200, 0, CopyFromParent, InputOutput,
                            CopyFromParent, drawn ? CWBackPixel : CWBackPixmap, &attributes);
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~TitledWindow() {
    if (display_) XCloseDisplay(display_);
  }
  TitledWindow(const TitledWindow&) = delete;
  TitledWindow& operator=(const TitledWindow&) = delete;

  // Whether another client listens for the window's unmapping and destruction (the probe, looking).
  bool Watched() const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window_, &attributes) && (attributes.all_event_masks & StructureNotifyMask);
  }
  // Drawn in two strokes, as a program draws its frame part by part: white left, grey right.
  void Paint() {
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    XSetForeground(display_, gc, 0xFFFFFF);
    XFillRectangle(display_, window_, gc, 0, 0, 150, 200);
    XSync(display_, False);
    XSetForeground(display_, gc, 0x808080);
    XFillRectangle(display_, window_, gc, 150, 0, 150, 200);
    XFreeGC(display_, gc);
    XSync(display_, False);
  }
  void Destroy() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window window_ = None;
};

// Windows made and destroyed without pause on the display until the end of its life, as a program
// starting up makes and drops its helper windows.
class WindowChurn {
 public:
  WindowChurn() : churn_([this] { Churn(); }) {}
  ~WindowChurn() {
    stop_ = true;
    churn_.join();
  }
  WindowChurn(const WindowChurn&) = delete;
  WindowChurn& operator=(const WindowChurn&) = delete;

 private:
  void Churn() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    while (!stop_) {
      Window windows[20];
      for (Window& window : windows) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 50, 50, 0, 0, 0xFF0000);
        XMapWindow(display, window);
      }
      XSync(display, False);
      for (Window window : windows) XDestroyWindow(display, window);
      XSync(display, False);
    }
    XCloseDisplay(display);
  }

  std::atomic<bool> stop_{false};
  std::thread churn_;
};

// Runs the probe while `during` acts on the window, once the probe has begun to watch it.
CommandResult ProbeWhile(const std::string& display, TitledWindow& window, const std::string& arguments,
                         const std::function<void()>& during) {
  auto probe = std::async(std::launch::async, [&] { return Probe(display, arguments); });
  while (!window.Watched() && probe.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
  }
  during();
  return probe.get();
}

fs::path PicturePath(const std::string& name) {
  const fs::path file = fs::temp_directory_path() / ("window-probe-" + std::to_string(::getpid()) + "-" + name + ".png");
  fs::remove(file);
  return file;
}

// "#rrggbb" of a PNG's pixel.
std::string ColourIn(const fs::path& png, int x, int y) {
  cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
  std::string colour;
  if (cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* row = cairo_image_surface_get_data(picture) + y * cairo_image_surface_get_stride(picture);
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", *reinterpret_cast<const std::uint32_t*>(row + 4 * x) & 0xFFFFFF);
    colour = text;
  }
  cairo_surface_destroy(picture);
  return colour;
}

TEST(WindowProbe, WaitsForAWindowStillOnItsWay) {
  page_engine::testing::ScopedDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no X server";
  auto probe = std::async(std::launch::async, [&] { return Probe(display.name(), "'Late window' --wait 120"); });
  // The window comes only after the probe has had its first look.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ProbeConnected() && probe.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout &&
         std::chrono::steady_clock::now() < deadline) {
  }
  TitledWindow window("Late window");
  const CommandResult result = probe.get();
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(nlohmann::json::parse(result.output)["title"], "Late window") << result.output;
}

TEST(WindowProbe, APictureWaitsForTheWindowsFirstFrame) {
  page_engine::testing::ScopedDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no X server";
  TitledWindow window("Undrawn window", false);
  const fs::path picture = PicturePath("first-frame");
  const CommandResult result = ProbeWhile(display.name(), window, "'Undrawn window' --wait 120 '" + picture.string() + "'",
                                          [&] { window.Paint(); });
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(ColourIn(picture, 10, 10), "#ffffff") << "a picture of the window before it was drawn";
  EXPECT_EQ(ColourIn(picture, 290, 10), "#808080") << "a picture of the window partly drawn";
  fs::remove(picture);
}

TEST(WindowProbe, AWindowThatGoesWhileTheProbeLooksCanNoLongerBeSeen) {
  page_engine::testing::ScopedDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no X server";
  TitledWindow window("Closing window", false);
  const fs::path picture = PicturePath("gone");
  const CommandResult result = ProbeWhile(display.name(), window, "'Closing window' --wait 120 '" + picture.string() + "'",
                                          [&] { window.Destroy(); });
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("window whose title begins with \"Closing window\" can no longer be seen on :"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::exists(picture));
}

// Windows destroyed between the probe's listing and its look at each are no error of the probe.
TEST(WindowProbe, WindowsComingAndGoingWhileItReadsTheScreenAreNoError) {
  page_engine::testing::ScopedDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no X server";
  TitledWindow window("Steady window");
  WindowChurn churn;
  for (const char* arguments : {"'Steady window' --wait 120", "- --count", "'Steady window' --wait 120 --click 10 10"}) {
    const CommandResult result = Probe(display.name(), arguments);
    EXPECT_EQ(result.status, 0) << arguments << ": " << result.output;
  }
}

struct NothingSeen {
  const char* name;
  bool with_display;
  int status;
  const char* sentence;
  friend void PrintTo(const NothingSeen& row, std::ostream* out) { *out << row.name; }
};

class NothingSeenTest : public ::testing::TestWithParam<NothingSeen> {};

// "None can be seen" and "the probe could not look" end differently.
TEST_P(NothingSeenTest, EndsWithItsCodeAndASentence) {
  page_engine::testing::ScopedDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no X server";
  const std::string where = GetParam().with_display ? display.name() : "";
  const CommandResult result = Probe(where, "'Quenmark Gearwise' --wait 1 --click 10 10");
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_NE(result.output.find(GetParam().sentence), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NothingSeenTest,
    ::testing::Values(NothingSeen{"NoSuchWindow", true, 1,
                                  "no window whose title begins with \"Quenmark Gearwise\" can be seen on :"},
                      NothingSeen{"NoDisplay", false, 3, "cannot open the X display \"\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
