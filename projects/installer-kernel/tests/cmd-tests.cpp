/*
 * Checks how Cmd reads the process command line, set for each case through
 * winhost::SetCommandLineW, together with the options of an RCDATA resource named COMMAND, and
 * also GetParams and RemoveOption. Describe flattens every getter of a parsed Cmd into one string,
 * so each table row compares a single text. Each test sets the command line and resource before
 * building a Cmd. The fixture removes the resource after each test so it cannot reach the next
 * one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/testing/log-capture.h"
#include "common_helpers/text.h"
#include "installer-kernel/cmd.h"
#include "winhost/command-line.h"
#include "winhost/environment.h"
#include "winhost/resources.h"
#include "winhost/testing/scoped-host-root.h"

namespace InstallerKernel {
namespace {

// Every answer of a command line, in one text: present switches, then "name=value" pairs.
std::string Describe(const ICmd& cmd) {
  // The order of parts is fixed by the calls below, not by the command line: "--version 1.2
  // --deploy-platform=beta" describes as "deploy-platform=beta version=1.2".
  std::vector<std::string> parts;
  auto flag = [&](bool on, const char* name) {
    if (on) parts.emplace_back(name);
  };
  auto text = [&](const std::optional<std::string>& value, const char* name) {
    if (value) parts.push_back(std::string(name) + "=" + *value);
  };
  flag(cmd.IsUninstall(), "uninstall");
  flag(cmd.IsModify(), "modify");
  flag(cmd.IsMinimized(), "minimized");
  flag(cmd.IsSilentMode(), "silent");
  flag(cmd.IsRepair(), "repair");
  flag(cmd.IsMigrate(), "migrate");
  flag(cmd.IsLaunchDesktopAfterInstall(), "launch-desktop-after-install");
  flag(cmd.IsStartScanAfterDesktopLaunch(), "start-scan-after-desktop-launch");
  flag(cmd.IsSkipUninstallPage(), "skip-uninstall-page");
  flag(cmd.IsRemoveVarnGw(), "remove-varn-gw");
  flag(cmd.IsRemoveVarnSwp(), "remove-varn-swp");
  text(cmd.GetDeployPlatform(), "deploy-platform");
  text(cmd.GetVersion(), "version");
  // The install folder is wide text and is converted to UTF-8 here.
  if (auto dir = cmd.GetInstallDir()) parts.push_back("install-dir=" + WStringToString(*dir));
  text(cmd.GetUninstallLink(), "uninstall-link");
  text(cmd.GetDesktopInitialWindowState(), "desktop-initial-window-state");
  text(cmd.GetPartnerParams(), "partner-params");
  text(cmd.GetUpdateServiceInfo(), "update-service-info");
  text(cmd.GetInstallId(), "install-id");
  text(cmd.GetSelfUpdateOffer(), "self-update-offer");
  std::string all;
  // Joined with single spaces and no leading one; a Cmd with nothing set gives "".
  for (const auto& part : parts) all += (all.empty() ? "" : " ") + part;
  return all;
}

struct ParseCase {
  std::wstring command_line;
  std::string answers;
  bool parse_error;
};

class CmdTest : public ::testing::Test {
 protected:
  void TearDown() override { winhost::RemoveResource(winhost::RT_RCDATA, std::wstring(L"COMMAND")); }

  void SetResource(const std::string& text) {
    winhost::RegisterResource(winhost::RT_RCDATA, std::wstring(L"COMMAND"),
                              std::vector<std::uint8_t>(text.begin(), text.end()));
  }

  winhost::testing::ScopedHostRoot root_;
};

TEST_F(CmdTest, OptionTable) {
  // The rows show the parser's rules: a parse error empties every answer; a switch given a value,
  // a repeated option and a value option without a value are errors; an unambiguous prefix such as
  // --sil is accepted, while --m, --install and --remove match several options and fail; names are
  // case sensitive, so --Silent, single-dash words and unknown options are ignored without error;
  // "--" ends option reading; with both --repair and --migrate only migrate answers.
  const std::vector<ParseCase> cases = {
      {LR"("C:\Program Files\setup.exe" --silent --install-id=abc)", "silent install-id=abc", false},
      {L"setup.exe", "", false},
      {L"setup.exe --silent=1", "", true},
      {L"setup.exe --silent --silent", "", true},
      {L"setup.exe --version=1 --version=2", "", true},
      {L"setup.exe --sil", "silent", false},
      {L"setup.exe --install=x", "", true},
      {L"setup.exe --remove", "", true},
      {L"setup.exe --m", "", true},
      {L"setup.exe --uninstall", "uninstall", false},
      {L"setup.exe --Silent", "", false},
      {L"setup.exe /S -s --repair --foo=1 word -x", "", false},
      {L"setup.exe --repair --migrate", "migrate", false},
      {L"setup.exe --version", "", true},
      {L"setup.exe --version=", "", true},
      {L"setup.exe --version \"\"", "version=", false},
      {L"setup.exe --version 1.2 --deploy-platform=beta", "deploy-platform=beta version=1.2", false},
      {L"setup.exe \"--install-dir=C:\\My Apps\"", "install-dir=C:\\My Apps", false},
      {L"setup.exe --install-dir \"D:\\Програмы\"", "install-dir=D:\\Програмы", false},
      // Text values are the characters given, as UTF-8, whatever their range.
      {L"setup.exe --install-dir=D:\\x --version=ж", "version=ж install-dir=D:\\x", false},
      {L"setup.exe --version=\u00e9 --install-id=\U0001F600", "version=é install-id=😀", false},
      {L"setup.exe -- --silent", "", false},
      {L"setup.exe --modify --minimized --launch-desktop-after-install --start-scan-after-desktop-launch "
       L"--skip-uninstall-page --remove-varn-gw --remove-varn-swp --uninstall-link=u "
       L"--desktop-initial-window-state=minimized --partner-params=e30= --update-service-info=abc "
       L"--self-update-offer=11.0.1.2",
       "modify minimized launch-desktop-after-install start-scan-after-desktop-launch skip-uninstall-page "
       "remove-varn-gw remove-varn-swp uninstall-link=u desktop-initial-window-state=minimized "
       "partner-params=e30= update-service-info=abc self-update-offer=11.0.1.2",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WStringToString(c.command_line));
    // Captured afresh for each row, so the log checks see only this row's parse.
    Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
    winhost::SetCommandLineW(c.command_line);
    Cmd cmd;
    EXPECT_EQ(Describe(cmd), c.answers);
    // The error line is logged exactly when GetParseError is set.
    EXPECT_EQ(log.Contains("[error] [Cmd] failed to parse command line. error="), c.parse_error);
    EXPECT_EQ(cmd.GetParseError().has_value(), c.parse_error);
    // The raw command line is logged at debug level for every row, failed parses included.
    EXPECT_TRUE(log.Contains("[debug] [Cmd] command_line=" + WStringToString(c.command_line) + "\n"));
  }
}

// A value without a UTF-8 form answers as absent and is named, the rest of the line still counts.
TEST_F(CmdTest, AValueThatIsNoValidTextIsRefusedAndNamed) {
  // 0xD800 is a lone UTF-16 high surrogate, which has no UTF-8 form.
  winhost::SetCommandLineW(std::wstring(L"setup.exe --silent --install-id=a") + wchar_t(0xD800) + L"b --version=1");
  Cmd cmd;
  EXPECT_EQ(Describe(cmd), "silent version=1");
  EXPECT_EQ(cmd.GetRefusedOption(), "install-id");

  winhost::SetCommandLineW(L"setup.exe --silent --install-id=\"\"");
  // An empty value is valid text, so nothing is refused.
  EXPECT_EQ(Cmd().GetRefusedOption(), std::nullopt);
}

struct ResourceCase {
  std::wstring command_line;
  std::optional<std::string> resource;
  std::string answers;
};

// A value on the command line wins over the resource's, and the resource adds only options the
// line lacks; an error in either the resource or the command line discards every answer; an absent
// or empty resource changes nothing.
TEST_F(CmdTest, ResourceOptionsFillOnlyWhatTheCommandLineLacks) {
  const std::vector<ResourceCase> cases = {
      {L"setup.exe --version=1", "--version=2 --silent", "silent version=1"},
      {L"setup.exe --silent", "--partner-params=\"x y\" --silent", "silent partner-params=x y"},
      {L"setup.exe --silent", "--silent=1", ""},
      {L"setup.exe --silent=1", "--uninstall", ""},
      {L"setup.exe --silent", std::nullopt, "silent"},
      {L"setup.exe --silent", "", "silent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WStringToString(c.command_line) + " + " + c.resource.value_or("(none)"));
    // Removed first, since an earlier row's resource would otherwise still be registered.
    winhost::RemoveResource(winhost::RT_RCDATA, std::wstring(L"COMMAND"));
    if (c.resource) SetResource(*c.resource);
    Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
    winhost::SetCommandLineW(c.command_line);
    Cmd cmd;
    EXPECT_EQ(Describe(cmd), c.answers);
    // In these rows an empty description happens exactly when parsing failed.
    EXPECT_EQ(cmd.GetParseError().has_value(), c.answers.empty());
    // The resource text is logged only when one was read and its options were used.
    if (c.resource && !c.resource->empty() && !c.answers.empty()) {
      EXPECT_TRUE(log.Contains("[debug] [GetResourcesCmdLine] command from resources=" + *c.resource + "\n"));
    }
  }
}

// The rows show the program path dropped, an argument with a space quoted again, an empty argument
// kept as "", and runs of spaces collapsed to one.
TEST_F(CmdTest, ParamsAreTheArgumentsWithoutTheProgramPathQuotedAsNeeded) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {LR"("C:\My Tools\setup.exe" "--install-dir=C:\My Apps" --silent)", LR"("--install-dir=C:\My Apps" --silent)"},
      {LR"("C:\My Tools\setup.exe")", L""},
      {L"setup.exe \"\" x", L"\"\" x"},
      {L"setup.exe   --silent    --install-id=abc  ", L"--silent --install-id=abc"},
  };
  for (const auto& [command_line, params] : cases) {
    winhost::SetCommandLineW(command_line);
    EXPECT_EQ(Cmd().GetParams(), params) << WStringToString(command_line);
  }
}

// The relaunched copy and the new setup program must see exactly this run's arguments.
TEST_F(CmdTest, ParamsSplitBackIntoTheSameArguments) {
  const std::vector<std::wstring> arguments = {
      L"--install-dir=C:\\My Apps\\",
      L"--partner-params={\"mkey1\":\"a b\",\"q\":\"\\\"\"}",
      L"",
      L"plain",
      L"trailing\\\\",
      L"back\\\\\\\"slash",
      L"tab\there",
      L"\\\\server\\share dir\\",
      L"--version=\u00e9\u0416",
  };
  // The line is joined with the platform's quoting rules, and the arguments carry the hard cases:
  // trailing backslashes, escaped quotes, an empty argument, a tab, a UNC path and non-ASCII
  // letters.
  winhost::SetCommandLineW(winhost::JoinCommandLine({L"C:\\Program Files\\setup.exe"}) + L" " +
                           winhost::JoinCommandLine(arguments));
  Cmd cmd;
  // Splitting GetParams must give back the same list, in the same order.
  EXPECT_EQ(winhost::SplitCommandLine(cmd.GetParams()), arguments);
}

TEST(RemoveOption, DropsEveryFormOfTheOptionAndKeepsTheRest) {
  struct Row {
    const wchar_t* params;
    const wchar_t* expected;
  };
  for (const Row& row : {
           // Both the "=value" form and the separate-value form are dropped together with their
           // value word; options that share only a prefix with the name, such as --install-dir,
           // stay, quoted ones included.
           Row{L"--silent --install-id=a", L"--silent"},
           Row{L"--install-id a --silent", L"--silent"},
           Row{L"--install-i=a --silent", L"--silent"},  // an unambiguous prefix is the same option
           Row{L"--install-dir=x --install-id=a", L"--install-dir=x"},
           Row{L"\"--install-dir=C:\\My Apps\" --silent", L"\"--install-dir=C:\\My Apps\" --silent"},
           Row{L"", L""},
       })
    EXPECT_EQ(RemoveOption(row.params, "install-id"), row.expected) << WStringToString(row.params);
}

}  // namespace
}  // namespace InstallerKernel
