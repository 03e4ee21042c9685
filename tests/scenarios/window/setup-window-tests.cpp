// The setup program with its window, as a user meets it: the real program on a fresh host with the
// services stand-in, shown on an X server of the test's own and clicked with the mouse. Every view
// the runs pass, and each second window (the cancel dialog, the minimized pop-up), is kept as a
// picture under <build>/test-artefacts/setup-window/.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brand/folders.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "page-engine-testing/sanitizer-suppressions.h"
#include "page-engine-testing/scoped-display.h"
#include "scenarios/machine-builders.h"
#include "scenarios/run-setup.h"
#include "setup-window-test.h"
#include "winhost/shell.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "window-probe-support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace setup_window_testing;

// Milliseconds of the day of the last log line holding `text` ("[12/12/26 21:50:27 367] ...").
std::optional<long> LogTime(const std::string& log, const std::string& text) {
  const auto at = log.rfind(text);
  if (at == std::string::npos) return std::nullopt;
  const auto newline = log.rfind('\n', at);
  const std::size_t line_start = newline == std::string::npos ? 0 : newline + 1;
  static const std::regex stamp(R"(^\[\d+/\d+/\d+ (\d+):(\d+):(\d+) (\d+)\])");
  std::smatch match;
  const std::string line = log.substr(line_start, at - line_start);
  if (!std::regex_search(line, match, stamp)) return std::nullopt;
  return ((std::stol(match[1]) * 60 + std::stol(match[2])) * 60 + std::stol(match[3])) * 1000 + std::stol(match[4]);
}

// Milliseconds from the last log line holding `first` to the last holding `then` (across midnight
// too); none when either is missing.
std::optional<long> LoggedBetween(const std::string& log, const std::string& first, const std::string& then) {
  const auto from = LogTime(log, first);
  const auto to = LogTime(log, then);
  if (!from || !to) return std::nullopt;
  constexpr long kDay = 24L * 60 * 60 * 1000;
  return (*to - *from + kDay) % kDay;
}

// The positions the kernel reported for an action, in order (trace log of the script object).
std::vector<double> ReportedPositions(const std::string& log, const std::string& action) {
  std::vector<double> positions;
  const std::regex pattern("action=" + action + "\\. progress=\\{\\s*\"position\": ([0-9.eE+-]+)");
  for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it)
    positions.push_back(std::stod((*it)[1].str()));
  return positions;
}

// A probe that could not look (here: no X display) is never taken for a window that is not shown,
// so a check that a window has gone cannot pass for it.
TEST(WindowProbeAnswers, AProbeThatFailsIsNoWindowMissing) {
  const WindowProbe probe("");
  EXPECT_THROW(probe.Find(kMainWindow), std::runtime_error);
  EXPECT_THROW(probe.Click(kMainWindow, kWelcomeInstall), std::runtime_error);
}

TEST_P(UnderWindowManagerTest, FreshMachineInstallsFromTheWelcomePageStartsTheAppAndCloses) {
  server_.SetFault("/api/update/GW", {.delay = 2000ms, .times = 1});  // time to see Init's page
  // The download waits until the progress page has been seen and clicked: the install cannot end first.
  server_.SetFault("application.zip", {.delay = 120s, .times = 1});
  Start({}, "trace");
  ASSERT_TRUE(WaitForRoute("/detect-scenario")) << Log();
  Picture("detect-scenario");
  ASSERT_TRUE(WaitForRoute("/welcome")) << Log();
  const auto window = Picture("welcome");
  ASSERT_FALSE(window.is_null());
  EXPECT_EQ(window["width"], 700);
  EXPECT_EQ(window["height"], 460);
  EXPECT_EQ(window["x"], (1024 - 700) / 2) << "centred on the screen";
  EXPECT_EQ(window["y"], (768 - 460) / 2);
  EXPECT_TRUE(Clicks().empty()) << "nothing is installed before the click";
  EXPECT_EQ(Count(Log(), "[start]: action=Install"), 0u);

  // Three quick clicks start one install, counted once.
  ASSERT_TRUE(probe_.Click(kMainWindow, kWelcomeInstall, 1, 3));
  ASSERT_TRUE(WaitForRoute("/progress")) << Log();
  Picture("progress");
  ClickAt(kCaptionClose);  // no close button while the install runs: the click closes nothing
  ASSERT_TRUE(server_.WaitForRequests("application.zip", 1, kLongWait)) << Log();
  server_.EndDelays();

  EXPECT_EQ(Wait(), 0) << result_.output;
  const std::string log = Log();
  // The page's own second, never shorter; how much longer a busy machine takes is not asked.
  const auto closed_after = LoggedBetween(log, "[FireActionFinished]", "close window request");
  ASSERT_TRUE(closed_after) << log;
  EXPECT_GE(*closed_after, 1000) << "the window closes a second after the finish";
  // The application is installed and started, and the window closed itself a second after.
  EXPECT_TRUE(fs::exists(GetProgramDataDir() / "app-info"));
  EXPECT_NE(log.find("creating process \"\"" + (root_.path() / "Program Files").string()), std::string::npos);
  EXPECT_NE(log.find("Gearwise.exe\" --first-run"), std::string::npos);
  EXPECT_NE(log.find("close window request"), std::string::npos);
  EXPECT_EQ(Count(log, "[start]: action=Install"), 1u);
  const auto positions = ReportedPositions(log, "Install");
  ASSERT_GE(positions.size(), 2u) << "the progress page had nothing to show";
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_LT(positions.front(), positions.back());
  EXPECT_EQ(Clicks(), (std::vector<Click>{{"Install", "welcome"}}));
}

// Init's outcomes that end on a page with one button, which closes the window.
struct OnePageOutcome {
  const char* name;
  void (*seed)();
  const char* route;
  Click click;
  friend void PrintTo(const OnePageOutcome& row, std::ostream* out) { *out << row.name; }
};

class OnePageOutcomeTest : public SetupWindowTest, public ::testing::WithParamInterface<OnePageOutcome> {};

TEST_P(OnePageOutcomeTest, ShowsItsPageAndTheButtonClosesWithItsStatistic) {
  GetParam().seed();
  Start({});
  ASSERT_TRUE(WaitForRoute(GetParam().route)) << Log();
  Picture(GetParam().name);
  ClickAt(kOnlyButton);
  EXPECT_EQ(Wait(), 0) << result_.output;
  EXPECT_EQ(Clicks(), std::vector<Click>{GetParam().click});
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OnePageOutcomeTest,
    ::testing::Values(
        OnePageOutcome{"latest-version", [] { Scenarios::SeedInstalledProduct(); }, "/latest-version",
                       {"Close", "latest_version"}},
        // The button reads "OK"; its statistic says "Close".
        OnePageOutcome{"unsupported-system",
                       [] { winhost::SetOsVersionInfo({.major = 6, .minor = 1, .build = 7601}); },
                       "/unsupported-system", {"Close", "unsupported-os"}}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The window opens finished (its size, place and page), and it is no browser: no menu, no reload.
TEST_P(UnderWindowManagerTest, WindowIsFirstSeenInPlaceAndOffersNoBrowserMenuOrReload) {
  Start({});
  // The first time any part of it is on the screen.
  nlohmann::json first;
  const auto on_screen = [](const nlohmann::json& window) {
    return !window.is_null() && window["x"].get<int>() + window["width"].get<int>() > 0 && window["x"].get<int>() < 1024 &&
           window["y"].get<int>() + window["height"].get<int>() > 0 && window["y"].get<int>() < 768;
  };
  ASSERT_TRUE(WaitUntil([&] { return on_screen(first = probe_.FindWithPixel(kMainWindow, kPageBlank)); })) << Log();
  Probe(GetParam() ? "first-frame-openbox" : "first-frame");
  EXPECT_EQ(first["width"], 700) << "the first frame seen: " << first;
  EXPECT_EQ(first["height"], 460);
  EXPECT_EQ(first["x"], (1024 - 700) / 2);
  EXPECT_EQ(first["y"], (768 - 460) / 2);
  // The first page's white, or (Init done already) the welcome page's panel.
  const auto is_page = [](const std::string& pixel) { return pixel == "#ffffff" || pixel == "#293955"; };
  const auto page = FirstDrawn(first, kMainWindow, {kPageBlank}, is_page);
  EXPECT_TRUE(is_page(page["pixel"])) << "not the page yet: " << first << "\n" << Log();

  ASSERT_TRUE(WaitForRoute("/welcome")) << Log();
  const int shown = probe_.CountShown();
  ASSERT_TRUE(probe_.Click(kMainWindow, kWelcomeBlank, 3));
  for (const char* keys : {"F5", "Control_L+r", "Control_L+Shift_L+r", "Control_L+plus", "Alt_L+Left"})
    ASSERT_TRUE(probe_.Key(kMainWindow, keys)) << keys;
  // The close button answers next (events are handled in order): a menu would have taken that
  // click, a reload would have replaced the page.
  ClickAt(kCaptionClose);
  ASSERT_TRUE(WaitForPage("window shown. component=CancelInstallDialog")) << Log();
  ASSERT_FALSE(Seen("", kCancelDialog).is_null());
  EXPECT_EQ(probe_.CountShown(), shown + 1) << "only the dialog came";
  EXPECT_EQ(Count(Log(), "[start]: action=Init"), 1u) << "the page ran again";
  EXPECT_EQ(Probe()["width"], 700);
  ClickAt(kDialogYes, kCancelDialog);
  EXPECT_EQ(Wait(), 0) << result_.output;
}

TEST_P(UnderWindowManagerTest, CancelDialogIsAWindowOfItsOwnNoAndEscapeKeepTheWelcomePageYesCloses) {
  Start({});
  ASSERT_TRUE(WaitForRoute("/welcome")) << Log();
  // The page draws its own caption: the window moves when dragged by a part that is no control.
  Drag({100, 300}, {-100, -80});
  const auto moved = Probe();
  ASSERT_FALSE(moved.is_null());
  EXPECT_EQ(moved["x"], (1024 - 700) / 2 - 100);
  EXPECT_EQ(moved["y"], (768 - 460) / 2 - 80);
  ASSERT_EQ(probe_.PixelAt(kMainWindow, kWelcomeBlank), "#ffffff");
  // A click there that does not move moves nothing, also when the mouse goes on afterwards.
  ClickAt(kWelcomeBlank);
  ClickAt(kPageBlank);

  // The dialog: a modal window of its own, centred on the screen; a backdrop covers the main
  // window. Its first frame seen is its content, image and texts drawn (how soon after the click
  // is the window benchmark's).
  ClickAt(kCaptionClose);
  nlohmann::json first;
  ASSERT_TRUE(WaitUntil([&] { return !(first = probe_.FindWithPixel(kCancelDialog, {kDialogBlank, kDialogImage, kDialogCorner})).is_null(); },
                        kLongWait, 5ms))
      << Log();
  Probe(GetParam() ? "cancel-dialog-first-frame-openbox" : "cancel-dialog-first-frame", kCancelDialog);
  const std::string content = "#ffffff " + std::string(kDialogImageColour) + " #ffffff";
  const auto drawn = FirstDrawn(first, kCancelDialog, {kDialogBlank, kDialogImage, kDialogCorner},
                                [&](const std::string& pixel) { return pixel == content; });
  EXPECT_EQ(drawn["pixel"], content) << "not drawn yet: " << first;
  // The page took the two clicks before the close button's, which opened the dialog.
  EXPECT_EQ(Probe()["x"], moved["x"]) << "a click started a move";
  EXPECT_EQ(Probe()["y"], moved["y"]);
  ASSERT_TRUE(WaitForPage("window shown. component=CancelInstallDialog")) << Log();
  ExpectSecondWindow(Picture(GetParam() ? "cancel-dialog-openbox" : "cancel-dialog", kCancelDialog), 400, 210,
                     (1024 - 400) / 2, (768 - 210) / 2);
  Probe("cancel-dialog-backdrop");
  EXPECT_NE(probe_.PixelAt(kMainWindow, kWelcomeBlank), "#ffffff") << "no backdrop on the main window";
  ClickAt(kDialogNo, kCancelDialog);
  ASSERT_TRUE(WaitForPage("window closed. component=dialogs/cancel-install-dialog.js. value=8")) << Log();
  EXPECT_TRUE(WaitUntil([&] { return probe_.PixelAt(kMainWindow, kWelcomeBlank) == "#ffffff"; })) << "the backdrop stayed";
  EXPECT_TRUE(Probe("", kCancelDialog).is_null()) << "No closes the dialog";
  EXPECT_FALSE(Probe().is_null()) << "No keeps the window";

  // Escape closes it without an answer, which keeps the page too.
  ClickAt(kCaptionClose);
  ASSERT_TRUE(WaitForPage("window shown. component=CancelInstallDialog", 2)) << Log();
  ASSERT_TRUE(probe_.Key(kCancelDialog, "Escape"));
  ASSERT_TRUE(WaitForPage("window closed. component=dialogs/cancel-install-dialog.js. value=undefined")) << Log();
  EXPECT_TRUE(WaitUntil([&] { return probe_.PixelAt(kMainWindow, kWelcomeBlank) == "#ffffff"; })) << "the backdrop stayed";

  // French from the language selector (the foot of its face): every text anew, and the close
  // button still there.
  ClickAt(kLanguageFace);
  Picture("language-list");
  ClickAt(kSecondLanguage);
  ASSERT_TRUE(WaitForPage("App.language=French")) << Log();
  Picture("welcome-french");
  ClickAt(kCaptionClose);
  ASSERT_TRUE(WaitForPage("window shown. component=CancelInstallDialog", 3)) << Log();
  Picture("cancel-dialog-french", kCancelDialog);
  ClickAt(kDialogYes, kCancelDialog);

  EXPECT_EQ(Wait(), 0) << result_.output;
  EXPECT_NE(Log().find("component=dialogs/cancel-install-dialog.js. value=4"), std::string::npos);
  EXPECT_EQ(Count(Log(), "[start]: action=Install"), 0u) << "nothing was installed";
  // Each close click is counted before its dialog opens; the dialog and the selector send none.
  EXPECT_EQ(Clicks(), (std::vector<Click>{{"x", "welcome"}, {"x", "welcome"}, {"x", "welcome"}}));
}

// A failed download ends on the error page, also in a minimized run, whose progress pop-up stays
// in its corner while the main window shows the error page; Retry starts the stored next action,
// Install, again (minimized: with the pop-up still in the lower right corner).
class FailedDownloadTest : public SetupWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FailedDownloadTest, ShowsTheErrorPageAndRetryInstalls) {
  const bool minimized = GetParam();
  server_.SetFault("application.zip", {.status = 500});
  Start(minimized ? std::vector<std::string>{"--minimized"} : std::vector<std::string>{});
  ASSERT_TRUE(WaitForRoute("/welcome")) << Log();
  ClickAt(kWelcomeInstall);
  ASSERT_TRUE(WaitForRoute("/error")) << Log();
  const auto window = Picture(minimized ? "minimized-error" : "error");
  ASSERT_FALSE(window.is_null()) << "the error page stayed hidden";
  EXPECT_EQ(window["width"], 700);
  EXPECT_EQ(window["x"], (1024 - 700) / 2);
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "app-info"));

  if (minimized) {
    const auto popup = Probe("minimized-error-popup", kProgressPopUp);
    ASSERT_FALSE(popup.is_null()) << "the pop-up stays";
    EXPECT_EQ(popup["x"], 1024 - 400);
  }

  server_.ClearFaults();
  ClickAt(kRightButton);
  if (minimized) {
    ASSERT_TRUE(WaitForPage("App.minimized progress shown. action=Install", 2)) << Log();
    const auto popup = Picture("minimized-retry", kProgressPopUp);
    ASSERT_FALSE(popup.is_null());
    EXPECT_EQ(popup["x"], 1024 - 400) << "the lower right corner";
    EXPECT_EQ(popup["y"], 768 - 180);
    EXPECT_TRUE(WaitUntil([&] { return Probe().is_null(); })) << "the main window hides again";
  } else {
    ASSERT_TRUE(WaitForRoute("/progress", 2)) << Log();
  }
  EXPECT_EQ(Wait(), 0) << result_.output;
  EXPECT_TRUE(fs::exists(GetProgramDataDir() / "app-info"));
  EXPECT_EQ(Clicks(), (std::vector<Click>{{"Install", "welcome"}, {"Retry", "error"}}));
}

INSTANTIATE_TEST_SUITE_P(Minimized, FailedDownloadTest, ::testing::Bool());

// A minimized run stops on the welcome page, so the page is shown; the install then runs with the
// small progress window in the screen's lower right corner, which the person cannot close.
TEST_P(UnderWindowManagerTest, MinimizedRunShowsTheWelcomePageThenTheProgressPopUp) {
  server_.SetFault("application.zip", {.delay = kLongWait, .times = 1});  // the install runs until the keys are in
  Start({"--minimized"});
  ASSERT_TRUE(WaitForRoute("/welcome")) << Log();
  ASSERT_FALSE(Picture("minimized-welcome").is_null()) << "the welcome page stayed hidden";
  ClickAt(kWelcomeInstall);
  ASSERT_TRUE(WaitForPage("window shown. component=MinimizeInstallerProgress")) << Log();
  ExpectSecondWindow(Picture("minimized-progress", kProgressPopUp), 400, 180, 1024 - 400, 768 - 180);
  EXPECT_TRUE(Probe().is_null()) << "the main window is hidden under the pop-up";
  ASSERT_TRUE(server_.WaitForRequests("application.zip", 1, kLongWait)) << Log();
  ASSERT_TRUE(probe_.Key(kProgressPopUp, "Escape"));
  ASSERT_TRUE(probe_.Key(kProgressPopUp, "Alt_L+F4"));  // the window manager's close
  EXPECT_FALSE(Probe("", kProgressPopUp).is_null()) << "the person closed the pop-up";
  server_.EndDelays();
  EXPECT_EQ(Wait(), 0) << result_.output;
  EXPECT_TRUE(fs::exists(GetProgramDataDir() / "app-info"));
  const std::string log = Log();
  // Closed by a key, whenever the key was taken, it would have answered its opener.
  EXPECT_EQ(Count(log, "window closed. component=dialogs/minimized-installer-progress.js"), 0u) << log;
  EXPECT_EQ(Count(log, "App.route=/progress"), 0u) << "no progress page in a minimized run";
}

// An older version installed: Init's Update starts at once, with no page to click in between, on
// the progress page or, minimized, in the progress window, which shows 100% when it is done.
class UpdateTest : public SetupWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdateTest, StartsAtOnceAndShowsItsProgressUntilTheWindowCloses) {
  const bool minimized = GetParam();
  const auto installation = Scenarios::SeedInstalledProduct({.version = "10.3.0.2"});
  Start(minimized ? std::vector<std::string>{"--minimized"} : std::vector<std::string>{});
  if (minimized) {
    ASSERT_TRUE(WaitForPage("window shown. component=MinimizeInstallerProgress")) << Log();
    ExpectSecondWindow(Seen("minimized-update", kProgressPopUp), 400, 180, 1024 - 400, 768 - 180);
    ASSERT_TRUE(WaitUntil([&] { return Count(Log(), "[FireActionFinished]") >= 2; }, kLongWait, 20ms)) << Log();
    Probe("minimized-update-finished", kProgressPopUp);  // for the eye: 100%, unless the second is over
  } else {
    ASSERT_TRUE(WaitForRoute("/progress")) << Log();
    Picture("update-progress");
  }
  EXPECT_EQ(Wait(), 0) << result_.output;
  EXPECT_FALSE(fs::exists(installation.version_dir));
  const std::string log = Log();
  if (minimized) {
    const auto closed_after = LoggedBetween(log, "[FireActionFinished]", "close window request");
    ASSERT_TRUE(closed_after) << log;
    EXPECT_GE(*closed_after, 1000) << "the pop-up stays a second at 100%";
  }
  EXPECT_EQ(Count(log, "App.route="), minimized ? 1u : 2u) << "only the first page and the progress page";
  EXPECT_TRUE(Clicks().empty());
}

INSTANTIATE_TEST_SUITE_P(Minimized, UpdateTest, ::testing::Bool());

INSTANTIATE_TEST_SUITE_P(WindowManager, UnderWindowManagerTest, ::testing::Bool(), UnderWindowManagerTest::Name);

// Remove on the uninstall page: the redirect page opens first unless the installer's
// configuration skips it.
class UninstallPageTest : public SetupWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UninstallPageTest, RemoveUninstallsAndOpensTheRedirectPageUnlessSkipped) {
  const bool skip = GetParam();
  Scenarios::SeedInstalledProduct();
  fs::create_directories(GetProgramDataDir() / "settings");
  std::ofstream(GetProgramDataDir() / "settings" / "installer-config")
      << nlohmann::json{{"skip_uninstall_page", skip}}.dump();
  Start({"--uninstall"});
  ASSERT_TRUE(WaitForRoute("/uninstall")) << Log();
  Picture(skip ? "uninstall-skipped-page" : "uninstall");
  ClickAt(kRightButton);
  EXPECT_EQ(Wait(), 0) << result_.output;
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "app-info"));
  bool redirect_opened = false;
  for (const auto& request : winhost::GetShellRequests())
    if (request.file.find(L"qmk-gearwise") != std::wstring::npos || request.file.find(L"uninstall") != std::wstring::npos)
      redirect_opened = true;
  EXPECT_EQ(redirect_opened, !skip);
  EXPECT_EQ(Clicks(), (std::vector<Click>{{"Remove", "uninstall"}}));
}

INSTANTIATE_TEST_SUITE_P(SkipUninstallPage, UninstallPageTest, ::testing::Bool());

// With nothing installed but what a failed first install left, the uninstall shows the error page
// and keeps the logs that tell why, its own and the earlier run's; the settings go.
using UninstallOfNothingInstalledTest = SetupWindowTest;

TEST_F(UninstallOfNothingInstalledTest, KeepsTheLogs) {
  const fs::path earlier_log = Scenarios::SetupLogFolder() / "2026.12.01_10.00.00_installer_pid=42.txt";
  fs::create_directories(earlier_log.parent_path());
  std::ofstream(earlier_log) << "failed to download file\n";
  fs::create_directories(GetProgramDataDir() / "settings");
  std::ofstream(GetProgramDataDir() / "settings" / "current-partner-params") << R"({"mkey1":"partner"})";
  Start({"--uninstall"});
  ASSERT_TRUE(WaitForRoute("/error")) << Log();
  ClickAt(kLeftButton);
  EXPECT_EQ(Wait(), 0) << result_.output;
  EXPECT_TRUE(fs::exists(earlier_log));
  EXPECT_NE(Log().find("app not installed"), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "settings"));
}

}  // namespace
