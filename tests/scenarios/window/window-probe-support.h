#pragma once
// What a person sees of the setup program's windows on a window test's X server, read through
// window-probe (GW_WINDOW_PROBE): a window found by the beginning of its title (the main window,
// the cancel dialog, the minimized pop-up), its picture under <build>/test-artefacts/setup-window/,
// the colour shown at a point, and the mouse and keys of the person.
#include <nlohmann/json.hpp>

#include <filesystem>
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

  // As Find, with "pixel": the colour ("#rrggbb") shown at the point of the window.
  nlohmann::json FindWithPixel(const std::string& window, Point point) const {
    return Json(Run(window, "--pixel " + std::to_string(point.x) + " " + std::to_string(point.y)));
  }
  // Empty when the window is not shown.
  std::string PixelAt(const std::string& window, Point point) const {
    const auto found = FindWithPixel(window, point);
    return found.is_null() ? "" : found.value("pixel", "");
  }

  // Button 1 is the left one, 3 the right one.
  bool Click(const std::string& window, Point point, int button = 1) const {
    return Run(window, "--click " + std::to_string(point.x) + " " + std::to_string(point.y) + " " +
                           std::to_string(button))
               .status == 0;
  }

  // How many top-level windows are shown (menus included), whatever their titles.
  int CountShown() const {
    const auto counted = Json(Run("-", "--count"));
    return counted.is_object() ? counted.value("count", -1) : -1;
  }

  // X key names joined by "+" (such as "Escape" or "Control_L+r") typed into the window.
  bool Key(const std::string& window, const std::string& key) const { return Run(window, "--key " + key).status == 0; }

  // Presses the left button at `from`, moves the mouse by `by` and releases it.
  bool Drag(const std::string& window, Point from, Point by) const {
    return Run(window, "--drag " + std::to_string(from.x) + " " + std::to_string(from.y) + " " + std::to_string(by.x) +
                           " " + std::to_string(by.y))
               .status == 0;
  }

 private:
  winhost::testing::CommandResult Run(const std::string& window, const std::string& arguments) const {
    return winhost::testing::RunCommand("DISPLAY=" + display_ + " '" GW_WINDOW_PROBE "' '" + window + "' " + arguments);
  }
  static nlohmann::json Json(const winhost::testing::CommandResult& result) {
    if (result.status != 0) return nlohmann::json();
    auto found = nlohmann::json::parse(result.output.substr(0, result.output.find('\n')), nullptr, false);
    return found.is_discarded() ? nlohmann::json() : found;
  }

  std::string display_;
};

}  // namespace window_testing
