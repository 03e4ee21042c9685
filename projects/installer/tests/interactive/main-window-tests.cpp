// The main window through the test engine: creation, icon, title, the page archive under
// this://app/, showing, and the close request that lets go of the script objects.
#include <gmock/gmock.h>

#include "main-window.h"
#include "page-archive.h"
#include "program-instance.h"
#include "script-object-test-support.h"

namespace {

using interactive_testing::ReadBytes;
using interactive_testing::ScriptObjectTest;

std::vector<std::uint8_t> ArchiveItem(const std::string& name) {
  // Reads the expected bytes straight from the test pages folder, for comparing with what the
  // window serves.
  return ReadBytes(std::string(GW_TEST_PAGES_DIR) + "/" + name);
}

class MainWindowTest : public ScriptObjectTest {
 protected:
  MainWindowTest() {
    // The icon is looked up in the program instance, so this makes the test executable the
    // instance and gives it icon 100.
    SetProgramInstance(winhost::GetModuleHandleW(nullptr));
    winhost::RegisterResource(winhost::RT_ICON, 100, ReadBytes(GW_PROGRAM_ICON));
  }

  HWINDOW Create() {
    window_ = new MainWindow();
    return window_->get_hwnd();
  }

  MainWindow* window_ = nullptr;  // the engine's reference keeps it
};

TEST_F(MainWindowTest, MakesTheWindowWithObjectsIconTitleAndEntryPageThenShowsIt) {
  const HWINDOW hwnd = Create();
  const auto calls = engine_.Calls();
  // These calls must all occur: window creation, a registered RedirectorAsset, the attached
  // handler, the loaded entry page and the showing.
  for (const char* call : {"SciterCreateWindow 662", "SciterSetGlobalAsset RedirectorAsset",  // 662 = 0x296
                            "SciterWindowAttachEventHandler 65535", "SciterLoadFile this://app/index.html",
                            "SciterWindowExec 1 1"}) {
    // ASSERT stops the test here, because a missing call would give the later position checks the
    // end of the list.
    ASSERT_THAT(calls, ::testing::Contains(call));
  }
  auto position = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  // Registration and the handler come before the page loads, and showing comes after it.
  EXPECT_LT(position("SciterSetGlobalAsset RedirectorAsset"), position("SciterLoadFile this://app/index.html"));
  EXPECT_LT(position("SciterLoadFile this://app/index.html"), position("SciterWindowExec 1 1"));
  EXPECT_LT(position("SciterWindowAttachEventHandler 65535"), position("SciterLoadFile this://app/index.html"));
  // The title and both icon sizes carry what SetWindowTitle and SetIcon set.
  EXPECT_EQ(engine_.Title(hwnd), u"Gearwise Installer");
  EXPECT_EQ(engine_.Icon(hwnd, ENGINE_ICON_SMALL), ReadBytes(GW_PROGRAM_ICON));
  EXPECT_EQ(engine_.Icon(hwnd, ENGINE_ICON_BIG), ReadBytes(GW_PROGRAM_ICON));
}

TEST_F(MainWindowTest, PageItemsComeFromTheArchiveAndMissingOnesAreDiscarded) {
  const HWINDOW hwnd = Create();
  EXPECT_EQ(engine_.Request(hwnd, u"this://app/index.html"), ArchiveItem("index.html"));
  // The test expects item names to match regardless of case and a doubled slash to be ignored.
  EXPECT_EQ(engine_.Request(hwnd, u"this://app//INDEX.HTML"), ArchiveItem("index.html")) << "case and \"//\"";
  // A name without an extension is served from the same name with ".js" added.
  EXPECT_EQ(engine_.Request(hwnd, u"this://app/checks"), ArchiveItem("checks.js")) << "the .js fallback";
  EXPECT_TRUE(engine_.Request(hwnd, u"this://app/missing.css").empty());
  EXPECT_TRUE(engine_.Request(hwnd, u"https://example.com/index.html").empty());
}

TEST_F(MainWindowTest, CloseRequestReleasesTheObjectsBeforeTheWindowGoes) {
  const HWINDOW hwnd = Create();
  // The close request makes the window let go of the five objects and the engine destroy the
  // window, leaving no windows.
  engine_.Close(hwnd);
  EXPECT_TRUE(log_.Has("debug: close window request"));
  for (const char* object : {"LocalizerAsset", "ApplicationAsset", "InstallerAsset", "StatisticsAsset", "RedirectorAsset"})
    EXPECT_FALSE(engine_.IsRegistered(object)) << object;
  EXPECT_TRUE(engine_.Windows().empty());
}

TEST_F(MainWindowTest, NoWindowFromTheEngineIsAnError) {
  // The test engine returns no window; the constructor throws and leaves InstallerAsset
  // unregistered.
  engine_.RefuseWindows(true);
  try {
    new MainWindow();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "failed to create main window");
  }
  EXPECT_FALSE(engine_.IsRegistered("InstallerAsset"));
}

TEST_F(MainWindowTest, MissingIconIsLoggedAndTheWindowStillComes) {
  // Without icon 100 the failure is logged, but the window is still made and its entry page
  // loaded.
  winhost::RemoveResource(winhost::RT_ICON, 100);
  const HWINDOW hwnd = Create();
  EXPECT_TRUE(log_.Contains("error: failed to load icon. error="));
  EXPECT_TRUE(engine_.Icon(hwnd, ENGINE_ICON_BIG).empty());
  EXPECT_EQ(engine_.Loaded(hwnd), std::vector<std::u16string>{u"this://app/index.html"});
}

class MinimizedMainWindowTest : public MainWindowTest {
 protected:
  // Read when the kernel is first built, in the window's constructor.
  MinimizedMainWindowTest() { winhost::SetCommandLineW(L"setup.exe --minimized"); }
};

TEST_F(MinimizedMainWindowTest, StaysHiddenButLoadsItsPage) {
  const HWINDOW hwnd = Create();
  const auto calls = engine_.Calls();
  // Minimized: the window is never shown, yet the page loads and InstallerAsset reports it as
  // minimized.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SciterWindowExec 1 1"), 0);
  EXPECT_EQ(engine_.Loaded(hwnd), std::vector<std::u16string>{u"this://app/index.html"});
  EXPECT_EQ(Call("InstallerAsset", "isMinimized").int_data(), 1);
}

}  // namespace
