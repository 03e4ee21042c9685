// How soon the setup program's window and its cancel dialog are seen, against their limits.
//
//   scenario_window_benchmark [RUNS=3]
//
// Each run, on a fresh host root with the services stand-in and an X server of its own (Xvfb):
// the program started with its window; "first frame": from the start to the first look at the
// window that shows its page drawn. On the welcome page the caption's close button is clicked;
// "cancel dialog": from the click to the first look that shows the dialog's image and texts
// drawn. "repaint": for either window, from its first sighting to its own pixels (without a
// compositor X shows what was beneath until the program has drawn). The dialog's Yes then ends
// the run. Prints each run's figures and the best of each with its limit; exits 0 when all hold,
// 1 when one is over, 2 on an error. Build it without sanitizers for real figures.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "page-engine-testing/sanitizer-suppressions.h"
#include "page-engine-testing/scoped-display.h"
#include "scenarios/run-setup.h"
#include "window/window-points.h"
#include "winhost/testing/scoped-host-root.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using namespace window_testing;

constexpr Milliseconds kFirstFrameLimit{5000};
constexpr Milliseconds kCancelDialogLimit{3000};
constexpr Milliseconds kRepaintLimit{500};
// A window that has not come by then is not late but missing.
constexpr std::chrono::seconds kGiveUp{120};

struct Figures {
  Milliseconds first_frame;
  Milliseconds cancel_dialog;
  Milliseconds repaint;
};

struct Sighting {
  Clock::time_point seen;   // first on the screen
  Clock::time_point drawn;  // its own pixels at the points looked at
};

// Looks at the window's `points` until `drawn` holds for their colours.
template <class Drawn>
Sighting WatchUntilDrawn(const WindowProbe& probe, const char* window, std::initializer_list<Point> points,
                         Drawn drawn) {
  const auto give_up = Clock::now() + kGiveUp;
  std::optional<Clock::time_point> seen;
  while (Clock::now() < give_up) {
    const auto found = probe.FindWithPixel(window, points);
    const auto now = Clock::now();
    if (found.is_null()) continue;
    if (!seen) seen = now;
    if (drawn(found["pixel"].get<std::string>())) return {*seen, now};
  }
  throw std::runtime_error(std::string("no window drawn: ") + window);
}

void WaitForLogged(const std::string& text) {
  const auto give_up = Clock::now() + kGiveUp;
  while (Scenarios::SetupLogText().find(text) == std::string::npos) {
    if (Clock::now() >= give_up) throw std::runtime_error("never logged: " + text);
    std::this_thread::sleep_for(Milliseconds(20));
  }
}

Milliseconds Between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<Milliseconds>(to - from);
}

Figures RunOnce() {
  winhost::testing::ScopedHostRoot root;
  MakerServices::Server server{MakerServices::MakerOptions()};
  server.RegisterWithHost();
  page_engine::testing::ScopedDisplay display;
  if (display.name().empty()) throw std::runtime_error("no X server (Xvfb)");
  const WindowProbe probe(display.name());

  winhost::testing::ProgramRunOptions options;
  options.environment = {{"DISPLAY", display.name()},
                         {"BREVION_LOG_LEVEL", "debug"},
                         {"ASAN_OPTIONS", page_engine::testing::kWindowProcessLeakOptions}};
  options.dump = false;
  options.timeout_seconds = 180;  // a window left open ends with the run's own limit
  winhost::testing::ProgramRunResult result;
  const auto started = Clock::now();
  // Joined before the display goes, also when a look fails.
  std::jthread runner([&] { result = Scenarios::RunSetup({}, options); });

  const auto is_page = [](const std::string& pixel) { return pixel == "#ffffff" || pixel == "#293955"; };
  const Sighting window = WatchUntilDrawn(probe, kMainWindow, {kPageBlank}, is_page);
  WaitForLogged("SCRIPT: App.route=/welcome");

  if (!probe.Click(kMainWindow, kCaptionClose)) throw std::runtime_error("no window to click");
  const auto clicked = Clock::now();
  const std::string content = "#ffffff " + std::string(kDialogImageColour) + " #ffffff";
  const Sighting dialog = WatchUntilDrawn(probe, kCancelDialog, {kDialogBlank, kDialogImage, kDialogCorner},
                                          [&](const std::string& pixel) { return pixel == content; });
  if (!probe.Click(kCancelDialog, kDialogYes)) throw std::runtime_error("no dialog to click");
  runner.join();
  if (result.exit_code != 0) throw std::runtime_error("the run ended with " + std::to_string(result.exit_code));
  return {Between(started, window.drawn), Between(clicked, dialog.drawn),
          std::max(Between(window.seen, window.drawn), Between(dialog.seen, dialog.drawn))};
}

bool Report(const char* name, Milliseconds best, Milliseconds limit) {
  const bool within = best <= limit;
  std::cout << name << ": best " << best.count() << " ms, limit " << limit.count() << " ms, ratio "
            << static_cast<double>(best.count()) / static_cast<double>(limit.count()) << (within ? "" : "  OVER")
            << std::endl;
  return within;
}

}  // namespace

int main(int argc, char** argv) try {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  Figures best{Milliseconds::max(), Milliseconds::max(), Milliseconds::max()};
  for (int run = 1; run <= runs; ++run) {
    const Figures figures = RunOnce();
    std::cout << "run " << run << ": first frame " << figures.first_frame.count() << " ms, cancel dialog "
              << figures.cancel_dialog.count() << " ms, repaint " << figures.repaint.count() << " ms" << std::endl;
    best = {std::min(best.first_frame, figures.first_frame), std::min(best.cancel_dialog, figures.cancel_dialog),
            std::min(best.repaint, figures.repaint)};
  }
  bool passed = Report("first frame", best.first_frame, kFirstFrameLimit);
  passed = Report("cancel dialog", best.cancel_dialog, kCancelDialogLimit) && passed;
  passed = Report("repaint", best.repaint, kRepaintLimit) && passed;
  std::cout << (passed ? "PASS" : "FAIL") << std::endl;
  return passed ? 0 : 1;
} catch (const std::exception& error) {
  std::cerr << "benchmark failed: " << error.what() << std::endl;
  return 2;
}
