// window-probe as a person at the keyboard uses it: a window still on its way is waited for, and
// when none can be seen the probe says so instead of ending without a word.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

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

// A plain top-level window with a title, shown until destroyed.
class TitledWindow {
 public:
  explicit TitledWindow(const std::string& title) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 100, 300, 200, 0, 0, 0xFFFFFF);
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

 private:
  Display* display_;
  Window window_ = None;
};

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

struct NothingSeen {
  const char* name;
  bool with_display;
  const char* sentence;
  friend void PrintTo(const NothingSeen& row, std::ostream* out) { *out << row.name; }
};

class NothingSeenTest : public ::testing::TestWithParam<NothingSeen> {};

TEST_P(NothingSeenTest, EndsWithOneAndASentence) {
  page_engine::testing::ScopedDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no X server";
  const std::string where = GetParam().with_display ? display.name() : "";
  const CommandResult result = Probe(where, "'Quenmark Gearwise' --wait 1 --click 10 10");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find(GetParam().sentence), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NothingSeenTest,
    ::testing::Values(NothingSeen{"NoSuchWindow", true,
                                  "no window whose title begins with \"Quenmark Gearwise\" can be seen on :"},
                      NothingSeen{"NoDisplay", false, "cannot open the X display \"\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
