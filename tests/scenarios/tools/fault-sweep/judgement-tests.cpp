// The sweep's verdicts from what a point's two runs left: machines as small dumps, logs as the
// product writes them.
#include <gtest/gtest.h>

#include "judgement.h"
#include "winhost/host-root.h"
#include "winhost/testing/scoped-host-root.h"

namespace FaultSweep {
namespace {

using nlohmann::json;

constexpr const char* kUriScheme = "HKLM\\SOFTWARE\\Classes\\quenmark-gearwise";

json Files(std::initializer_list<const char*> paths) {
  json files = json::object();
  for (const char* path : paths) files[path] = {{"size", 1}};
  return {{"files", files}, {"links", json::object()}, {"registry", {{"64-bit view", json::object()}}}};
}

json WithKey(json machine, const std::string& key) {
  machine["registry"]["64-bit view"][key] = {{"URL Protocol", ""}};
  return machine;
}

json WithLink(json machine, const std::string& path) {
  machine["links"][path] = {{"target", "a/app.exe"}};
  return machine;
}

// A line of the product's log at `level`.
std::string Line(const std::string& level, const std::string& message) {
  return "[12/15/26 06:30:26 202] [" + level + "] [7] [steps.cpp:1][Step]: " + message + "\r\n";
}

std::string Full(const std::string& path) { return (winhost::HostRoot() / path).string(); }

const json kInstalled = WithKey(Files({"a", "a/app.exe", "ProgramData/Quenmark/Gearwise/settings/app-config.json"}),
                                kUriScheme);
const json kGone = Files({});

struct Case {
  const char* name;
  json undisturbed;
  json faulted_machine;
  int faulted_exit;
  std::function<std::string()> faulted_log;  // made on the test's root, for its paths
  json next_machine;
  Kind kind;
  friend void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }
};

std::function<std::string()> Log(std::string text) {
  return [text] { return text; };
}

class Verdicts : public ::testing::TestWithParam<Case> {};

TEST_P(Verdicts, FollowWhatTheRunsLeftAndTheirLogsSay) {
  winhost::testing::ScopedHostRoot root;
  const auto& row = GetParam();
  const Undisturbed undisturbed{row.undisturbed, row.undisturbed, 0, ""};
  const Verdict verdict = Judge(undisturbed, {row.faulted_exit, row.faulted_log(), row.faulted_machine, {}, ""},
                                {0, "", row.next_machine, {}, ""}, true);
  EXPECT_EQ(KindName(verdict.kind), std::string(KindName(row.kind))) << verdict.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Points, Verdicts,
    ::testing::Values(
        Case{"FailedThenFinished", kInstalled, kGone, 1, Log(""), kInstalled, Kind::Sound},
        Case{"ConfigurationSkippedWithItsLine", kInstalled, WithKey(Files({"a", "a/app.exe"}), kUriScheme), 0,
             Log(Line("error", "failed to get app config. error=5")), WithKey(Files({"a", "a/app.exe"}), kUriScheme),
             Kind::AsSpecified},
        Case{"ConfigurationMissingWithoutALine", kInstalled, WithKey(Files({"a", "a/app.exe"}), kUriScheme), 0,
             Log(Line("debug", "failed to get app config. error=5")), kInstalled, Kind::Defect},
        // The item's words in a line that says no failure, or a failure that names another item.
        Case{"ConfigurationNamedWithoutAFailure", kInstalled, WithKey(Files({"a", "a/app.exe"}), kUriScheme), 0,
             Log(Line("info", "app config read. path=x")), WithKey(Files({"a", "a/app.exe"}), kUriScheme),
             Kind::Defect},
        Case{"AnotherItemFailed", kInstalled, WithKey(Files({"a", "a/app.exe"}), kUriScheme), 0,
             Log(Line("info", "app config read.") + Line("error", "failed to register task. error=5")),
             WithKey(Files({"a", "a/app.exe"}), kUriScheme), Kind::Defect},
        // A link is named by its place: the desktop's link is not the install folder's.
        Case{"DesktopLinkSkippedWithItsLine", WithLink(kInstalled, "Users/bob/Desktop/Quenmark Gearwise.lnk"),
             kInstalled, 0, Log(Line("error", "failed to create desktop shortcut")), kInstalled, Kind::AsSpecified},
        Case{"DesktopLinkMissingWhereAnotherFailed", WithLink(kInstalled, "Users/bob/Desktop/Quenmark Gearwise.lnk"),
             kInstalled, 0,
             Log(Line("warning", "left out of the migration: a link another user could have made. path=x") +
                 Line("error", "failed to create install dir app shortcut")),
             kInstalled, Kind::Defect},
        Case{"LinkSkippedNamedByItsPath", WithLink(kInstalled, "a/Gearwise.lnk"), kInstalled, 0,
             [] { return Line("error", "failed to give the link its name. path=" + Full("a/Gearwise.lnk") + ". error=5"); },
             kInstalled, Kind::AsSpecified},
        // The older edition's partner parameters are its data, not the product's skippable write.
        Case{"OlderEditionsParametersLeft", kInstalled,
             WithKey(Files({"a", "a/app.exe", "ProgramData/Quenmark/Gearwise/settings/app-config.json",
                            "ProgramData/Quenmark/Gearwise/settings/original-partner-params"}),
                     kUriScheme),
             0, Log(""), kInstalled, Kind::Defect},
        Case{"LeftForGood", kInstalled, kGone, 1, Log(""),
             WithKey(Files({"a", "a/app.exe", "ProgramData/Quenmark/Gearwise/settings/app-config.json", "old",
                            "old/Gearwise.exe"}),
                     kUriScheme),
             Kind::Defect},
        // An uninstall that ends with 0 leaving the URI scheme: a removal undone is never a skip,
        // though the next run takes the key away.
        Case{"UninstallLeavesAKey", kGone, WithKey(kGone, kUriScheme), 0,
             Log(Line("error", "failed to create URI scheme registry entries. error=5")), kGone, Kind::Defect},
        Case{"KeyLeftAndSaidSo", kGone, WithKey(kGone, kUriScheme), 0,
             Log(Line("warning", std::string("key kept. key=") + kUriScheme)), kGone, Kind::Sound},
        // An update leaving an old version folder: only a line above debug that says it left it names it.
        Case{"OldFolderMentionedAtDebugOnly", Files({"a"}), Files({"a", "a/10.0", "a/10.0/app.exe"}), 0,
             [] { return Line("debug", "old folder not removed. path=" + Full("a/10.0")); }, Files({"a"}),
             Kind::Defect},
        Case{"OldFolderSaidLeft", Files({"a"}), Files({"a", "a/10.0", "a/10.0/app.exe"}), 0,
             [] { return Line("warning", "old folder not removed. path=" + Full("a/10.0")); }, Files({"a"}),
             Kind::Sound},
        Case{"OldFolderNamedWithoutSayingLeft", Files({"a"}), Files({"a", "a/10.0", "a/10.0/app.exe"}), 0,
             [] { return Line("info", "removing old folder. path=" + Full("a/10.0")); }, Files({"a"}),
             Kind::Defect},
        // "not left for the restart" says the folder was not left to be deleted, not that it stays.
        Case{"OldFolderSaidNotLeft", Files({"a"}), Files({"a", "a/10.0", "a/10.0/app.exe"}), 0,
             [] { return Line("error", "not left for the restart: its owner can't be read. path=" + Full("a/10.0")); },
             Files({"a"}), Kind::Defect},
        // A link in a folder said left is named with it.
        Case{"LinkInAFolderSaidLeft", Files({}), WithLink(Files({"a"}), "a/x.lnk"), 0,
             [] { return Line("warning", "not deleted: it can't be read. path=" + Full("a") + ". error=145"); },
             Files({}), Kind::Sound},
        // A folder named covers what it holds, never what lies beside it in the folder above.
        Case{"BesideANamedFolder", Files({}), Files({"a", "a/10.0", "a/10.0/app.exe", "a/other.dll"}), 0,
             [] { return Line("warning", "old folder not removed. path=" + Full("a/10.0")); }, Files({}),
             Kind::Defect}),
    [](const auto& info) { return std::string(info.param.name); });

// The programs left running against the undisturbed runs': the person's application started
// again as him (the update with his application open).
struct Running {
  const char* name;
  std::vector<const char*> faulted;  // the accounts the application runs as after each run
  std::vector<const char*> next;
  std::string faulted_log;
  Kind kind;
  friend void PrintTo(const Running& row, std::ostream* out) { *out << row.name; }
};

json Application(const std::vector<const char*>& accounts) {
  json programs = json::array();
  for (const char* as : accounts) programs.push_back({{"name", "Gearwise.exe"}, {"path", "a/Gearwise.exe"}, {"as", as}});
  return programs;
}

const std::string kNotStarted =
    Line("warning", "the application this run closed is not started again: no desktop shell started it. path=x");

class RunningPrograms : public ::testing::TestWithParam<Running> {};

TEST_P(RunningPrograms, AreThoseOfTheUndisturbedRunsOrSaidNotStarted) {
  winhost::testing::ScopedHostRoot root;
  const auto& row = GetParam();
  Undisturbed undisturbed{kInstalled, kInstalled, 1, "latest version installed"};
  undisturbed.once_programs = undisturbed.twice_programs = Application({"bob"});
  const Verdict verdict =
      Judge(undisturbed, {0, row.faulted_log, kInstalled, {}, "", Application(row.faulted)},
            {1, "latest version installed", kInstalled, {}, "", Application(row.next)}, true);
  EXPECT_EQ(KindName(verdict.kind), std::string(KindName(row.kind))) << verdict.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Application, RunningPrograms,
    ::testing::Values(
        Running{"StartedAgainAsThePerson", {"bob"}, {"bob"}, "", Kind::Sound},
        // The close read after the message: an application that exits at once is not started
        // again, and only debug lines tell of it (as that run's log).
        Running{"NotStartedWithoutALine", {}, {}, Line("debug", "close desktop. window_handle=1"), Kind::Defect},
        Running{"NotStartedAndSaidWhy", {}, {}, kNotStarted, Kind::Sound},
        Running{"NotStartedSaidAtDebugOnly", {}, {}, Line("debug", "the application is not started again: no shell"),
                Kind::Defect},
        Running{"NotStartedWithoutSayingWhy", {}, {}, Line("warning", "the application is not started again"),
                Kind::Defect},
        Running{"StartedElevated", {"elevated"}, {"elevated"}, kNotStarted, Kind::Defect},
        Running{"RunningTwice", {"bob", "bob"}, {"bob", "bob"}, "", Kind::Defect},
        Running{"StoppedByTheNextRun", {"bob"}, {}, "", Kind::Defect},
        Running{"StartedTwiceByTheNextRun", {"bob"}, {"bob", "bob"}, "", Kind::Defect}),
    [](const auto& info) { return std::string(info.param.name); });

// The uninstall that deletes its entry and keeps the record (installer.exe can be neither deleted
// nor marked): the person has nothing left to start the uninstall again with.
TEST(Verdicts, ARecordWithoutAnUninstallEntryIsADefect) {
  winhost::testing::ScopedHostRoot root;
  const std::string entry = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{71D45518}";
  json record_kept = Files({"a", "a/installer.exe", "ProgramData/Quenmark/Gearwise/app-info"});
  json with_entry = record_kept;
  with_entry["registry"]["64-bit view"][entry] = {
      {"UninstallString", {{"data", "\"<root>/a/installer.exe\" --uninstall"}, {"type", "REG_SZ"}}}};
  const Undisturbed undisturbed{kGone, kGone, 1, "app not installed"};
  const auto judged = [&](const json& faulted) {
    return Judge(undisturbed, {1, Line("error", "failed to delete. path=a/installer.exe"), faulted, {}, ""},
                 {0, "", kGone, {}, ""}, true);
  };
  EXPECT_EQ(judged(record_kept).kind, Kind::Defect) << judged(record_kept).reason;
  EXPECT_EQ(judged(with_entry).kind, Kind::Sound) << judged(with_entry).reason;
  // With the program gone no entry could name it: the record alone lets `--uninstall` finish.
  const json record_alone = Files({"ProgramData/Quenmark/Gearwise/app-info"});
  EXPECT_EQ(judged(record_alone).reason.find("no uninstall entry"), std::string::npos) << judged(record_alone).reason;
}

// The log-on task is a skipped write only where the faulted run says its registration failed.
TEST(Verdicts, AMissingTaskIsSkippedOnlyAfterAFailedRegistration) {
  winhost::testing::ScopedHostRoot root;
  json without_task = kInstalled;
  without_task["tasks"] = json::object();
  json with_task = without_task;
  with_task["tasks"]["Quenmark Gearwise"] = {{"program", "a/app.exe"}};
  const Undisturbed undisturbed{with_task, with_task, 1, "latest version installed"};
  const auto judged = [&](const std::string& log) {
    return Judge(undisturbed, {0, log, without_task, {}, ""}, {1, "latest version installed", without_task, {}, ""},
                 true)
        .kind;
  };
  EXPECT_EQ(judged(Line("error", "failed to register task. error=denied")), Kind::AsSpecified);
  EXPECT_EQ(judged(""), Kind::Defect);
}

// What cannot be judged as sound: a fault that never fired, a run that hangs, a next run that
// fails where the undisturbed one had nothing to do, the person's data lost.
TEST(Verdicts, RunsThatProveNothingAreNeverSound) {
  winhost::testing::ScopedHostRoot root;
  const Undisturbed undisturbed{kInstalled, kInstalled, 1, Line("info", "latest version already installed")};
  const RunOutcome ended{0, "", kInstalled, {}, ""};
  EXPECT_EQ(Judge(undisturbed, ended, ended, false).kind, Kind::NotReached);
  EXPECT_EQ(Judge(undisturbed, {RunOutcome::kHung, "", kGone, {}, ""}, ended, true).kind, Kind::Defect);
  EXPECT_EQ(Judge(undisturbed, ended, {1, Line("error", "failed to install"), kInstalled, {}, ""}, true).kind,
            Kind::Defect);
  EXPECT_EQ(Judge(undisturbed, ended, {1, Line("info", "latest version already installed"), kInstalled, {}, ""}, true)
                .kind,
            Kind::Sound);
  EXPECT_EQ(Judge(undisturbed, {1, "", kInstalled, {"the backup"}, ""}, ended, true).kind, Kind::Defect);
}

// An uninstall's lasting lines name what it left once its log folder is gone.
TEST(Verdicts, LinesLeftForGoodNameWhatStays) {
  winhost::testing::ScopedHostRoot root;
  const json left = Files({"a", "a/app.exe"});
  const Undisturbed undisturbed{kGone, kGone, 1, "app not installed"};
  const auto judged = [&](const std::string& lasting) {
    return Judge(undisturbed, {0, "", left, {}, lasting}, {0, "", kGone, {}, ""}, true).kind;
  };
  EXPECT_EQ(judged(Full("a") + "\n"), Kind::Sound);
  EXPECT_EQ(judged(""), Kind::Defect);
}

}  // namespace
}  // namespace FaultSweep
