#pragma once
// The setup program with its window, as a user meets it: the real program on a fresh host with the
// services stand-in, shown on an X server of the test's own and clicked with the mouse. Pictures
// go to <build>/test-artefacts/setup-window/; second windows are found by their titles.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "page-engine-testing/sanitizer-suppressions.h"
#include "page-engine-testing/scoped-display.h"
#include "scenarios/run-setup.h"
#include "winhost/testing/scoped-host-root.h"
#include "window-points.h"
#include "window-probe-support.h"

namespace setup_window_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace window_testing;

// What a test waits for comes far sooner even on a saturated machine; how soon is the window
// benchmark's business, never a test's.
constexpr std::chrono::seconds kLongWait{120};

struct Click {
  std::string button;
  std::string page;
  bool operator==(const Click&) const = default;
};
inline void PrintTo(const Click& click, std::ostream* out) { *out << "{" << click.button << ", " << click.page << "}"; }

class SetupWindowTest : public ::testing::Test {
 protected:
  // With a window manager on the display (openbox), as on a person's desktop.
  explicit SetupWindowTest(bool window_manager = false) : display_(window_manager) { server_.RegisterWithHost(); }
  ~SetupWindowTest() override {
    if (runner_.joinable()) runner_.join();  // the run's own time limit ends a stuck window
  }

  void Start(std::vector<std::string> arguments, const std::string& log_level = "debug") {
    ASSERT_FALSE(display_.name().empty()) << "no X server";
    winhost::testing::ProgramRunOptions options;
    options.environment = {{"DISPLAY", display_.name()},
                           {"BREVION_LOG_LEVEL", log_level},
                           {"ASAN_OPTIONS", page_engine::testing::kWindowProcessLeakOptions}};
    options.dump = false;
    // Only a stuck window waits this long: a whole window test on a saturated machine (sanitizers,
    // four copies beside it) took up to five minutes.
    options.timeout_seconds = 600;
    runner_ = std::thread([this, arguments = std::move(arguments), options] {
      result_ = Scenarios::RunSetup(arguments, options);
    });
  }

  int Wait() {
    if (runner_.joinable()) runner_.join();
    return result_.exit_code;
  }

  std::string Log() const {
    std::string text;
    std::error_code error;
    for (const auto& file : fs::directory_iterator(Scenarios::SetupLogFolder(), error)) {
      std::ifstream in(file.path());
      text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  // Waits until the page has logged `line` `times` times in all.
  bool WaitForPage(const std::string& line, std::size_t times = 1, std::chrono::seconds limit = kLongWait) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Count(Log(), "SCRIPT: " + line) >= times) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool WaitForRoute(const std::string& route, std::size_t times = 1) { return WaitForPage("App.route=" + route, times); }

  template <class Condition>
  static bool WaitUntil(Condition condition, std::chrono::milliseconds limit = kLongWait,
                        std::chrono::milliseconds pause = 50ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(pause);
    }
    return true;
  }

  // A window as first seen, `first` read at `points`, once it shows itself (`drawn`). Without a
  // compositor X shows a part of a window that comes into sight as what was on the screen there
  // until the program has repainted it, and on a busy machine a look can fall in between: the
  // window's own pixels must then follow, in the same place.
  template <class Drawn>
  nlohmann::json FirstDrawn(const nlohmann::json& first, const std::string& window,
                            std::initializer_list<Point> points, Drawn drawn) {
    if (drawn(first["pixel"].get<std::string>())) return first;
    nlohmann::json next;
    const auto own_pixels = [&] {
      next = probe_.FindWithPixel(window, points);
      return !next.is_null() && drawn(next["pixel"].get<std::string>());
    };
    if (!WaitUntil(own_pixels, kLongWait, 5ms)) return first;
    EXPECT_EQ(next["x"], first["x"]) << "moved after it was first seen";
    EXPECT_EQ(next["y"], first["y"]);
    return next;
  }

  // A second window as the person sees it: a pop-up of its own, owned by the main window.
  static void ExpectSecondWindow(const nlohmann::json& window, int width, int height, int x, int y) {
    ASSERT_FALSE(window.is_null()) << "not shown";
    EXPECT_TRUE(window["top_level"]) << window;
    EXPECT_EQ(window["owner"], "Quenmark Gearwise ") << window;
    EXPECT_TRUE(window["modal"]) << window;
    EXPECT_EQ(window["width"], width);
    EXPECT_EQ(window["height"], height);
    EXPECT_EQ(window["x"], x);
    EXPECT_EQ(window["y"], y);
  }

  // The window as window-probe sees it (null when none is shown); with a name, also its picture.
  nlohmann::json Probe(const std::string& picture = "", const std::string& window = kMainWindow) {
    return probe_.Find(window, picture);
  }

  // The window once it can be seen (a shown window is unseen until its page has drawn itself),
  // with its picture; null when it is not seen within the long wait.
  nlohmann::json Seen(const std::string& picture, const std::string& window = kMainWindow) {
    nlohmann::json found;
    WaitUntil([&] { return !(found = Probe(picture, window)).is_null(); });
    return found;
  }

  // A picture once the page has settled (animations of the progress bar run 0.8 s).
  nlohmann::json Picture(const std::string& name, const std::string& window = kMainWindow) {
    std::this_thread::sleep_for(900ms);
    return Seen(name, window);
  }

  void Drag(Point from, Point by) { ASSERT_TRUE(probe_.Drag(kMainWindow, from, by)) << "no window to drag"; }

  void ClickAt(Point point, const std::string& window = kMainWindow) {
    ASSERT_TRUE(probe_.Click(window, point)) << "no window to click: " << window;
  }

  // The click statistics the stand-in received, in order.
  std::vector<Click> Clicks() const {
    std::vector<Click> clicks;
    for (const auto& event : server_.AnalyticsEvents()) {
      const auto data = event.value("Data", nlohmann::json::object());
      if (data.contains("Button")) clicks.push_back({data.value("Button", ""), data.value("Page", "")});
    }
    return clicks;
  }

  winhost::testing::ScopedHostRoot root_;
  MakerServices::Server server_{MakerServices::MakerOptions()};
  page_engine::testing::ScopedDisplay display_;
  window_testing::WindowProbe probe_{display_.name()};
  std::thread runner_;
  winhost::testing::ProgramRunResult result_;
};

// A window test run on a bare X server and under a window manager: "Bare" and "Openbox".
class UnderWindowManagerTest : public SetupWindowTest, public ::testing::WithParamInterface<bool> {
 public:
  static std::string Name(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Openbox" : "Bare"; }

 protected:
  UnderWindowManagerTest() : SetupWindowTest(GetParam()) {}
};

}  // namespace setup_window_testing
