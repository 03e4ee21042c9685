#pragma once
// What a person sees of the setup program's windows on a window test's X server, read through
// window-probe (GW_WINDOW_PROBE): a window found by the beginning of its title (the main window,
// the cancel dialog, the minimized pop-up) while it can be seen, its picture under
// <build>/test-artefacts/setup-window/, the colour shown at a point, and the mouse and keys of
// the person. A probe that fails itself (no display, an X error) throws std::runtime_error: it is
// never read as a window that is not shown.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>

#include "winhost/testing/scoped-host-root.h"

namespace window_testing {

inline constexpr const char* kMainWindow = "Quenmark Gearwise";
inline constexpr const char* kCancelDialog = "Exit Setup";
inline constexpr const char* kProgressPopUp = "Quen Mark Gearwise";

// A point of a window, in its own coordinates (CSS pixels of its page).
struct Point {
  int x;
  int y;
};

class WindowProbe {
 public:
  explicit WindowProbe(std::string display) : display_(std::move(display)) {}

  // {title, x, y, width, height, icon_width, icon_height, top_level, owner, type, modal, pixel};
  // null when no such window is shown. With a picture name, also its picture.
  nlohmann::json Find(const std::string& window, const std::string& picture = "") const {
    std::string arguments;
    if (!picture.empty()) {
      const auto file = std::filesystem::path(GW_BINARY_DIR) / "test-artefacts" / "setup-window" / (picture + ".png");
      std::filesystem::create_directories(file.parent_path());
      arguments = "'" + file.string() + "'";
    }
    return Json(Run(window, arguments));
  }

  // As Find, with "pixel": the colours ("#rrggbb", joined by blanks) shown at the points of the
  // window in one frame.
  nlohmann::json FindWithPixel(const std::string& window, std::initializer_list<Point> points) const {
    std::string arguments = "--pixel";
    for (const Point& point : points) arguments += " " + std::to_string(point.x) + " " + std::to_string(point.y);
    return Json(Run(window, arguments));
  }
  nlohmann::json FindWithPixel(const std::string& window, Point point) const { return FindWithPixel(window, {point}); }
  // Empty when the window is not shown.
  std::string PixelAt(const std::string& window, Point point) const {
    const auto found = FindWithPixel(window, point);
    return found.is_null() ? "" : found.value("pixel", "");
  }

  // Button 1 is the left one, 3 the right one; `times` quick presses and releases. The mouse,
  // keys and drags wait for the window to be seen, as a person would; false when it is not.
  bool Click(const std::string& window, Point point, int button = 1, int times = 1) const {
    return RunWhenSeen(window, "--click " + std::to_string(point.x) + " " + std::to_string(point.y) + " " +
                                   std::to_string(button) + " " + std::to_string(times));
  }

  // How many top-level windows are shown (menus included), whatever their titles.
  int CountShown() const { return Json(Run("-", "--count")).value("count", -1); }

  // X key names joined by "+" (such as "Escape" or "Control_L+r") typed into the window.
  bool Key(const std::string& window, const std::string& key) const { return RunWhenSeen(window, "--key " + key); }

  // Presses the left button at `from`, moves the mouse by `by` and releases it.
  bool Drag(const std::string& window, Point from, Point by) const {
    return RunWhenSeen(window, "--drag " + std::to_string(from.x) + " " + std::to_string(from.y) + " " +
                                   std::to_string(by.x) + " " + std::to_string(by.y));
  }

 private:
  // The probe's answers: 0 shown, 1 none seen (not there, or gone while it looked); any other is
  // the probe's own failure, never taken for a window that is not there.
  static constexpr int kShown = 0;
  static constexpr int kNoneSeen = 1;

  // A window shown but not yet seen (its page not drawn yet) is no place to click: the probe waits
  // for it, far longer than any busy machine takes.
  bool RunWhenSeen(const std::string& window, const std::string& arguments) const {
    return Run(window, arguments, 120).status == kShown;
  }

  // One look at the screen as it is (a window not there is an answer, not news), unless told to
  // wait for the window. Throws when the probe itself failed.
  winhost::testing::CommandResult Run(const std::string& window, const std::string& arguments,
                                      int wait_seconds = 0) const {
    auto result = winhost::testing::RunCommand("DISPLAY=" + display_ + " '" GW_WINDOW_PROBE "' '" + window +
                                               "' --wait " + std::to_string(wait_seconds) + " " + arguments + " 2>&1");
    if (result.status != kShown && result.status != kNoneSeen) {
      throw std::runtime_error("window-probe failed (exit " + std::to_string(result.status) + ") on '" + window +
                               "' " + arguments + ": " + result.output);
    }
    return result;
  }
  // The JSON line; null when none is seen.
  static nlohmann::json Json(const winhost::testing::CommandResult& result) {
    if (result.status != kShown) return nlohmann::json();
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind('{', 0) != 0) continue;
      auto found = nlohmann::json::parse(line, nullptr, false);
      if (!found.is_discarded()) return found;
    }
    throw std::runtime_error("window-probe said no JSON line: " + result.output);
  }

  std::string display_;
};

}  // namespace window_testing
