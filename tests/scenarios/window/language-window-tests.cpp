// The pages in other languages, chosen from the caption's selector as a user does: German, whose
// texts are the longest, and Japanese, which the pages' own font cannot draw and which sits below
// the list's visible part. The pictures (welcome page and cancel dialog in each) are for the eye:
// no text cut or spilling out of its box, no empty boxes in place of glyphs. The cancel dialog's
// fit is also measured, in the tallest scripts and the longest texts.
#include "brand/folders.h"
#include "mouse-wheel.h"
#include "setup-window-test.h"
#include "winhost/testing/test-files.h"

namespace {

using namespace setup_window_testing;

// Items of the open language list: 32 high, the first centred at y 62.
constexpr Point kGermanItem{610, 62 + 2 * 32};
// With the list scrolled to its end, its last four items show; Japanese is the one before last.
constexpr Point kJapaneseItemScrolled{610, 131};

class LanguageWindowTest : public SetupWindowTest {
 protected:
  // The cancel dialog over the welcome page, its picture, and its answer.
  void PictureCancelDialog(const std::string& language, std::size_t times, Point answer) {
    ClickAt(kCaptionClose);
    ASSERT_TRUE(WaitForPage("window shown. component=CancelInstallDialog", times)) << Log();
    ASSERT_FALSE(Picture("cancel-dialog-" + language, kCancelDialog).is_null()) << "no cancel dialog";
    ClickAt(answer, kCancelDialog);
  }

  std::string SavedLanguage() const {
    return nlohmann::json::parse(winhost::testing::ReadTextFile(GetAppDataSettingsDir() / "language"))
        .value("language", "");
  }
};

TEST_F(LanguageWindowTest, GermanAndJapaneseFromTheSelectorTranslateTheWelcomePageAndTheCancelDialog) {
  Start({});
  ASSERT_TRUE(WaitForRoute("/welcome")) << Log();

  ClickAt(kLanguageFace);
  ClickAt(kGermanItem);
  ASSERT_TRUE(WaitForPage("App.language=German")) << Log();
  EXPECT_EQ(SavedLanguage(), "German");
  Picture("welcome-german");
  PictureCancelDialog("german", 1, kDialogNo);
  ASSERT_TRUE(WaitForPage("window closed. component=dialogs/cancel-install-dialog.js. value=8")) << Log();

  // Fifteen names do not fit the list's 138 dip: Japanese is reached by scrolling.
  ClickAt(kLanguageFace);
  const auto window = Probe();
  ASSERT_FALSE(window.is_null());
  ASSERT_TRUE(ScrollDown(display_.name(), window["x"].get<int>() + kGermanItem.x,
                         window["y"].get<int>() + kGermanItem.y, 10));
  Picture("language-list-scrolled");
  ClickAt(kJapaneseItemScrolled);
  ASSERT_TRUE(WaitForPage("App.language=Japanese")) << Log();
  EXPECT_EQ(SavedLanguage(), "Japanese");
  Picture("welcome-japanese");
  PictureCancelDialog("japanese", 2, kDialogYes);

  EXPECT_EQ(Wait(), 0) << result_.output;
  EXPECT_NE(Log().find("value=4"), std::string::npos) << "Yes closed the window";
}

// Each language as a person who chose it earlier meets the dialog: scripts whose lines stand
// taller than the pages' own font (Japanese, Korean) and the longest texts (German, Dutch)
// leave the button bar and the bottom border whole inside the dialog's 400 x 210.
class CancelDialogFitTest : public SetupWindowTest, public ::testing::WithParamInterface<const char*> {};

// Read as the person sees them: the bar's grey from just below its top (170, 40 high) to just
// above the bottom border, left of the buttons, and the border's grey on the window's last row.
constexpr Point kBarTop{40, 172};
constexpr Point kBarBottom{40, 207};
constexpr Point kBottomBorder{200, 209};

TEST_P(CancelDialogFitTest, KeepsItsButtonBarAndBorderInsideTheWindow) {
  winhost::testing::WriteTextFile(GetAppDataSettingsDir() / "language",
                                  nlohmann::json{{"language", GetParam()}}.dump());
  Start({});
  ASSERT_TRUE(WaitForRoute("/welcome")) << Log();
  EXPECT_NE(Log().find(std::string("current_language=") + GetParam()), std::string::npos) << "not chosen";
  ClickAt(kCaptionClose);
  ASSERT_TRUE(WaitForPage("window shown. component=CancelInstallDialog")) << Log();
  const auto dialog = Picture(std::string("cancel-dialog-fit-") + GetParam(), kCancelDialog);
  ASSERT_FALSE(dialog.is_null()) << "no cancel dialog";
  EXPECT_EQ(dialog["height"], 210);

  const auto seen = probe_.FindWithPixel(kCancelDialog, {kBarTop, kBarBottom, kBottomBorder});
  ASSERT_FALSE(seen.is_null());
  EXPECT_EQ(seen["pixel"], "#f0f0f0 #f0f0f0 #a2a2a2") << "bar top, bar bottom, bottom border";

  ClickAt(kDialogYes, kCancelDialog);
  EXPECT_EQ(Wait(), 0) << result_.output;
}

INSTANTIATE_TEST_SUITE_P(TallestScriptsAndLongestTexts, CancelDialogFitTest,
                         ::testing::Values("Japanese", "Korean", "German", "Dutch"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
