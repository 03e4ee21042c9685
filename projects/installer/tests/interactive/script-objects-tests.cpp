// The five script objects through the test engine: passports, conversions, kernel calls,
// events and statistics.
#include <thread>

#include "application-asset.h"
#include "assets-holder.h"
#include "installer-kernel/signals.h"
#include "resource_helper/extractor.h"
#include "script-object-test-support.h"
#include "winhost/shell.h"

namespace {

using interactive_testing::FixedPartnerParams;
using interactive_testing::ScriptObjectTest;
using sciter::value;

// Builds a string value for passing text arguments to the objects.
value Text(const std::wstring& text) { return value::make_string(text); }

// The holder is made after the base fixture, so the localizer and engine are ready, and it is
// released in the destructor, before the base members go, so the objects unregister while the
// engine still exists.
class ScriptObjectsTest : public ScriptObjectTest {
 protected:
  ScriptObjectsTest() { holder_ = std::make_unique<AssetsHolder>(); }
  ~ScriptObjectsTest() override { holder_.reset(); }

  // The kernel hands signals out as a base pointer; the tests need the concrete type to fire them.
  std::shared_ptr<InstallerKernel::Signals> KernelSignals() {
    return std::static_pointer_cast<InstallerKernel::Signals>(KernelHolder::Instance()->GetSignals());
  }

  std::unique_ptr<AssetsHolder> holder_;
};

// Checks each object's method names and argument counts in registration order; every object starts
// with the two connection methods.
TEST_F(ScriptObjectsTest, EachObjectIsRegisteredWithItsMethodsInOrder) {
  using Methods = std::vector<std::pair<std::string, std::size_t>>;
  const Methods base = {{"addConnection", 2}, {"removeConnection", 1}};
  // Puts the shared connection methods in front of an object's own list.
  auto with_base = [&](Methods own) {
    own.insert(own.begin(), base.begin(), base.end());
    return own;
  };
  EXPECT_EQ(engine_.Methods("InstallerAsset"),
            with_base({{"getInstallDir", 0}, {"setInstallDir", 1}, {"getCreateDesktopShortcut", 0},
                       {"setCreateDesktopShortcut", 1}, {"getLaunchApp", 0}, {"setLaunchApp", 1}, {"start", 1},
                       {"isMinimized", 0}, {"getNextAction", 0}}));
  EXPECT_EQ(engine_.Methods("LocalizerAsset"),
            with_base({{"getLanguages", 0}, {"getCurrentLanguage", 0}, {"setCurrentLanguage", 1}, {"localize", 2}}));
  EXPECT_EQ(engine_.Methods("ApplicationAsset"),
            with_base({{"isDebug", 0}, {"getProductName", 0}, {"getCurrentAppVersion", 0}, {"isSkipUninstallPage", 0}}));
  EXPECT_EQ(engine_.Methods("StatisticsAsset"), with_base({{"trackClick", 1}}));
  EXPECT_EQ(engine_.Methods("RedirectorAsset"), with_base({{"redirectTo", 3}}));
  // Made in the holder's order, and the localizer told the statistics its language.
  const auto calls = engine_.Calls();
  // The holder's five registrations are the last five engine calls, in the order Localizer,
  // Application, Installer, Statistics, Redirector.
  const std::vector<std::string> registered(calls.end() - 5, calls.end());
  EXPECT_EQ(registered, (std::vector<std::string>{"SciterSetGlobalAsset LocalizerAsset", "SciterSetGlobalAsset ApplicationAsset",
                                                  "SciterSetGlobalAsset InstallerAsset", "SciterSetGlobalAsset StatisticsAsset",
                                                  "SciterSetGlobalAsset RedirectorAsset"}));
  // Creating the holder must have passed the current language, English, to the statistics.
  EXPECT_EQ(statistics_->Language(), "English");
}

// Releasing the holder must issue five releases in the order listed, after which the installer
// object is no longer registered.
TEST_F(ScriptObjectsTest, ReleasingTheHolderUnregistersLastMadeFirst) {
  holder_.reset();
  const auto calls = engine_.Calls();
  const std::vector<std::string> released(calls.end() - 5, calls.end());
  EXPECT_EQ(released, (std::vector<std::string>{"SciterReleaseGlobalAsset RedirectorAsset", "SciterReleaseGlobalAsset StatisticsAsset",
                                                "SciterReleaseGlobalAsset LocalizerAsset", "SciterReleaseGlobalAsset InstallerAsset",
                                                "SciterReleaseGlobalAsset ApplicationAsset"}));
  EXPECT_FALSE(engine_.IsRegistered("InstallerAsset"));
}

TEST_F(ScriptObjectsTest, BooleanSettersTakeTheIntegerReading) {
  struct Row {
    const char* name;
    value argument;
    bool stored;
  };
  // Only a true boolean or a nonzero integer stores true: the string "true", a missing argument
  // and 0 all store false.
  const std::vector<Row> rows = {{"true", value::from_bool(true), true},  {"1", value::from_int(1), true},
                                 {"\"true\"", Text(L"true"), false},       {"0", value::from_int(0), false},
                                 {"none", value(), false},                  {"false", value::from_bool(false), false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The opposite value is stored first, so a setter that ignored its argument would fail the
    // check. For the row "1": false is stored, then 1, and the getter must answer 1.
    Call("InstallerAsset", "setLaunchApp", {value::from_bool(!row.stored)});
    Call("InstallerAsset", "setLaunchApp", {row.argument});
    EXPECT_EQ(Call("InstallerAsset", "getLaunchApp").int_data(), row.stored ? 1 : 0);
    Call("InstallerAsset", "setCreateDesktopShortcut", {row.argument});
    EXPECT_EQ(Call("InstallerAsset", "getCreateDesktopShortcut").int_data(), row.stored ? 1 : 0);
  }
}

TEST_F(ScriptObjectsTest, InstallFolderIsCompletedByTheKernel) {
  const std::wstring chosen = PathToWString(root_.path() / "Tools");
  Call("InstallerAsset", "setInstallDir", {Text(chosen)});
  // The kernel appends its own two folder levels to whatever folder the page chooses.
  EXPECT_EQ(Call("InstallerAsset", "getInstallDir").get_string(), chosen + L"/Quenmark/Gearwise");
  // A number is turned into text first, so 42 becomes the folder "42" followed by the same two
  // levels.
  Call("InstallerAsset", "setInstallDir", {value::from_int(42)});
  EXPECT_EQ(Call("InstallerAsset", "getInstallDir").get_string(), L"42/Quenmark/Gearwise") << "turned into text";
}

TEST_F(ScriptObjectsTest, StartRefusesWhatIsNotAnActionName) {
  struct Row {
    const char* name;
    std::vector<value> arguments;
    std::wstring error;
  };
  // Names are matched exactly: a wrong case, an empty string or an unknown name is "action not
  // found", while any non-string, including a missing argument, is "value not a string".
  const std::vector<Row> rows = {
      {"lower case", {Text(L"install")}, L"action not found"}, {"empty", {Text(L"")}, L"action not found"},
      {"unknown", {Text(L"Reinstall")}, L"action not found"},  {"number", {value::from_int(2)}, L"value not a string"},
      {"null", {value::null()}, L"value not a string"},        {"none", {}, L"value not a string"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const value result = Call("InstallerAsset", "start", row.arguments);
    EXPECT_TRUE(result.is_error_string());
    EXPECT_EQ(result.get_string(), row.error);
  }
  // No row reached the kernel, but the unknown lower-case name was logged as an error.
  EXPECT_FALSE(log_.Contains("debug: action=")) << "the kernel was never asked";
  EXPECT_TRUE(log_.Has("error: unknown action=install"));
}

TEST_F(ScriptObjectsTest, NextActionIsNothingUntilInitChoseOne) {
  // Before init has chosen an action, the answer is undefined with no units, not a null or an
  // empty string.
  const value next = Call("InstallerAsset", "getNextAction");
  EXPECT_EQ(next.type(), T_UNDEFINED);
  EXPECT_EQ(next.units(), UT_NOTHING);
  EXPECT_EQ(Call("InstallerAsset", "isMinimized").int_data(), 0);
}

TEST_F(ScriptObjectsTest, KernelSignalsBecomePageEventsOnThePageThread) {
  std::vector<std::string> events;
  auto listen = [&](const std::wstring& name) {
    Call("InstallerAsset", "addConnection",
         {Text(name), engine_.Function([&events, name](const std::vector<value>& arguments) {
            std::string line = WStringToString(name);
            for (const auto& argument : arguments) {
              line += " " + (argument.is_object() ? "position=" + std::to_string(*argument.get_item(L"position").float_data())
                                                  : WStringToString(argument.get_string()));
            }
            events.push_back(line);
          })});
  };
  for (const auto* name : {L"action-started", L"progress-changed", L"action-interrupted", L"action-finished",
                           L"action-failed", L"hide-window"})
    listen(name);
  auto signals = KernelSignals();
  std::thread worker([&] {
    signals->FireActionStarted(InstallerKernel::Action::Install);
    signals->OnProgressChanged(InstallerKernel::Action::Install, InstallerKernel::Progress{0.5});
    signals->FireHideWindow();
    signals->FireActionFailed(InstallerKernel::Action::Install, "disk full \xC3\xA9");
    signals->FireActionInterrupted(InstallerKernel::Action::Update);
    signals->FireActionFinished(InstallerKernel::Action::Init);
  });
  worker.join();
  // The worker has finished, but nothing may run until the page thread pumps.
  EXPECT_TRUE(events.empty());
  engine_.Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"action-started Install", "progress-changed Install position=0.500000",
                                              "hide-window", "action-failed Install disk full \xC3\xA9",
                                              "action-interrupted Update", "action-finished Init"}));
}

// A worker fires progress without pause while the holder is released; once released, queued calls
// must never reach the page callback.
TEST_F(ScriptObjectsTest, SignalsDuringTheWindowsCloseReachNothing) {
  std::atomic<int> calls{0};
  Call("InstallerAsset", "addConnection",
       {Text(L"progress-changed"), engine_.Function([&](const std::vector<value>&) { ++calls; })});
  auto signals = KernelSignals();
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int i = 0; !stop; ++i) signals->OnProgressChanged(InstallerKernel::Action::Install, {i / 1e6});
  });
  while (engine_.Pump() == 0) std::this_thread::yield();
  holder_.reset();  // the window's close request
  // Taken after the release: any later growth would come from calls posted for the released
  // object.
  const int before = calls;
  engine_.Pump();
  EXPECT_EQ(calls, before) << "posted calls of a released object ran";
  stop = true;
  worker.join();
  engine_.Pump();
  EXPECT_EQ(calls, before);
}

TEST_F(ScriptObjectsTest, LocalizerListsTranslatesAndSwitchesLanguages) {
  // The program's configuration: fifteen languages in this order (its Turkish catalogue is not named).
  const value languages = Call("LocalizerAsset", "getLanguages");
  std::vector<std::wstring> names;
  for (int i = 0; i < languages.length(); ++i) names.push_back(languages.get_nth(i).get_string());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"English", L"French", L"German", L"Spanish", L"Italian", L"Portuguese",
                                              L"Danish", L"Dutch", L"Swedish", L"Polish", L"Brazilian", L"Finnish",
                                              L"Norwegian", L"Japanese", L"Korean"}));
  EXPECT_EQ(languages.get_nth(1).units(), UT_STRING_SYMBOL);
  EXPECT_EQ(Call("LocalizerAsset", "getCurrentLanguage").get_string(), L"English");

  std::vector<std::wstring> changes;
  Call("LocalizerAsset", "addConnection",
       {Text(L"language-changed"), engine_.Function([&](const std::vector<value>& arguments) {
          changes.push_back(arguments[0].get_string());
          EXPECT_EQ(arguments[0].units(), UT_STRING_SYMBOL);
        })});
  // The change is announced through the queue, so it appears only after the pump.
  Call("LocalizerAsset", "setCurrentLanguage", {Text(L"French")});
  engine_.Pump();
  EXPECT_EQ(changes, std::vector<std::wstring>{L"French"});
  EXPECT_EQ(Call("LocalizerAsset", "localize", {Text(L"Checking your computer")}).get_string(),
            L"V\u00e9rification de votre ordinateur");
  // An empty context gives the same translation as no context at all.
  EXPECT_EQ(Call("LocalizerAsset", "localize", {Text(L"Checking your computer"), Text(L"")}).get_string(),
            L"V\u00e9rification de votre ordinateur");
  // A text without a translation comes back unchanged.
  EXPECT_EQ(Call("LocalizerAsset", "localize", {Text(L"Unknown text")}).get_string(), L"Unknown text");

  // An unknown name returns the error string "no language" and leaves the current language as it
  // was.
  const value unknown = Call("LocalizerAsset", "setCurrentLanguage", {Text(L"Klingon")});
  EXPECT_EQ(unknown.get_string(), L"no language");
  EXPECT_TRUE(unknown.is_error_string());
  // Choosing the current language again succeeds with undefined and raises no second event.
  EXPECT_TRUE(Call("LocalizerAsset", "setCurrentLanguage", {Text(L"French")}).is_undefined());
  engine_.Pump();
  EXPECT_EQ(changes.size(), 1u) << "the same language again raises nothing";
  // Language changes made by the page are not passed on to the statistics after the first.
  EXPECT_EQ(statistics_->Language(), "English") << "the statistics keep the run's first language";
}

// The resource carries sixteen catalogues: one for each configured language, each of which the
// pages really get (a plain and a context-qualified text change), and Turkish, which is never offered.
TEST_F(ScriptObjectsTest, EveryConfiguredLanguageTranslatesAndTurkishIsCarriedButNotOffered) {
  const value languages = Call("LocalizerAsset", "getLanguages");
  // Starts at index 1, so English, the first entry, is never checked for a changed text.
  for (int i = 1; i < languages.length(); ++i) {
    const std::wstring language = languages.get_nth(i).get_string();
    SCOPED_TRACE(WStringToString(language));
    EXPECT_TRUE(Call("LocalizerAsset", "setCurrentLanguage", {Text(language)}).is_undefined());
    EXPECT_NE(Call("LocalizerAsset", "localize", {Text(L"Exit Setup?")}).get_string(), L"Exit Setup?");
    // The second argument is a context, so this checks the context-qualified lookup as well as the
    // plain one.
    EXPECT_NE(Call("LocalizerAsset", "localize", {Text(L"be installed."), Text(L"Installer.CancelInstallDialog.textTitle")})
                  .get_string(),
              L"be installed.");
  }
  // The Turkish catalogue can be extracted from the resource, yet the localizer still refuses that
  // language.
  EXPECT_FALSE(ResourceHelper::Extractor::Extract(10, L"localization", "Turkish.mo").empty());
  EXPECT_EQ(Call("LocalizerAsset", "setCurrentLanguage", {Text(L"Turkish")}).get_string(), L"no language");
}

TEST_F(ScriptObjectsTest, ApplicationAnswersFromTheBuildAndTheInstallerConfiguration) {
  EXPECT_EQ(Call("ApplicationAsset", "isDebug").int_data(), 0);
  EXPECT_EQ(Call("ApplicationAsset", "getProductName").get_string(), L"Gearwise");
  EXPECT_EQ(Call("ApplicationAsset", "getCurrentAppVersion").get_string(), L"11.0.20575.1481");
  EXPECT_EQ(Call("ApplicationAsset", "isSkipUninstallPage").int_data(), 0);
  // The configuration is written only after the first answer, so a value cached from the first
  // call would fail the final check.
  const auto settings = GetProgramDataDir() / "settings";
  std::filesystem::create_directories(settings);
  std::ofstream(settings / "installer-config") << R"({"skip_uninstall_page": true})";
  EXPECT_EQ(Call("ApplicationAsset", "isSkipUninstallPage").int_data(), 1) << "read at every call";
}

// Page keys are capitalised and "Placement" is always "App"; "Select" is added only for a
// non-empty string, so an empty one is left out.
TEST_F(ScriptObjectsTest, ClicksAreTrackedWithSelectOnlyWhenGiven) {
  value click;
  click.set_item(L"button", Text(L"Install"));
  click.set_item(L"page", Text(L"welcome"));
  Call("StatisticsAsset", "trackClick", {click});
  click.set_item(L"select", Text(L""));
  Call("StatisticsAsset", "trackClick", {click});
  click.set_item(L"select", Text(L"custom"));
  Call("StatisticsAsset", "trackClick", {click});
  const auto clicks = statistics_->Clicks();
  ASSERT_EQ(clicks.size(), 3u);
  EXPECT_EQ(clicks[0], (nlohmann::json{{"Button", "Install"}, {"Placement", "App"}, {"Page", "welcome"}}));
  EXPECT_FALSE(clicks[1].contains("Select"));
  EXPECT_EQ(clicks[2]["Select"], "custom");
}

TEST_F(ScriptObjectsTest, RedirectsCarryPartnerParametersAndTheLanguageAndTrackTheClick) {
  // Partner parameters win over the page's: the page's src is replaced by the partner's, and lang
  // is replaced by the localizer's code, EN.
  statistics_->provider = std::make_shared<FixedPartnerParams>(ModulesCommon::PartnerParams{{"src", "partner"}, {"cmp", "7"}});
  value params;
  params.set_item(L"src", Text(L"page"));
  params.set_item(L"lang", Text(L"xx"));
  params.set_item(L"extra", value::from_int(3));
  value click;
  click.set_item(L"button", Text(L"Eula"));
  click.set_item(L"pageName", Text(L"welcome"));
  click.set_item(L"select", Text(L""));
  Call("RedirectorAsset", "redirectTo", {Text(L"eula"), params, click});

  // The address is quoted, its parameters are sorted by key after customValue, and the number 3 is
  // written as text.
  const std::wstring address =
      L"\"https://www.quenmark.com/redirect/custom/qmk-gearwise?customValue=eula&cmp=7&extra=3&lang=EN&src=partner\"";
  const auto requests = winhost::GetShellRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, L"open");
  EXPECT_EQ(requests[0].file, address);
  const auto clicks = statistics_->Clicks();
  ASSERT_EQ(clicks.size(), 1u);
  // The click statistic records the exact address and the final parameters under "Tracking", every
  // value as a string.
  EXPECT_EQ(clicks[0], (nlohmann::json{{"Button", "Eula"}, {"Placement", "App"}, {"Page", "welcome"},
                                       {"URL", WStringToString(address)},
                                       {"Tracking", {{"cmp", "7"}, {"extra", "3"}, {"lang", "EN"}, {"src", "partner"}}}}));

  // No click object, or one without a string "select": no statistic, and the held click is gone.
  click.set_item(L"select", value::from_int(1));
  // The params here are not an object and the click's select is a number, so no statistic is
  // recorded, though the shell is still asked to open the address.
  Call("RedirectorAsset", "redirectTo", {Text(L"privacy"), value::make_string(L"not an object"), click});
  // Only the name, with no params or click: it still opens an address, giving three shell requests
  // in all.
  Call("RedirectorAsset", "redirectTo", {Text(L"uninstall")});
  EXPECT_EQ(statistics_->Clicks().size(), 1u);
  EXPECT_EQ(winhost::GetShellRequests().size(), 3u);
}

}  // namespace
