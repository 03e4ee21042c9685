// The host tool's failure injection and its JSON dump, through the real tool.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>

#include "winhost/errors.h"
#include "winhost/files.h"
#include "winhost/folders.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/profile.h"
#include "winhost/shell-links.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/testing/test-program.h"
#include "winhost/text.h"
#include "winhost/windows-and-messages.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

// Runs the real host tool on this test's root through a shell, with stderr merged into the output
// so refusals and usage text can be checked.
class HostTool : public ::testing::Test {
 protected:
  testing::CommandResult Tool(const std::string& words) {
    return testing::RunCommand(std::string(WINHOST_TOOL) + " --root '" + root_.path().string() + "' " + words + " 2>&1");
  }
  // A new root for each test keeps fault rules, registry data and processes from leaking between
  // tests.
  testing::ScopedHostRoot root_;
};

TEST_F(HostTool, FaultFiresAfterItsSkipsForItsCountThenGoes) {
  const std::string key = "'HKLM\\SOFTWARE\\Quenmark\\Gearwise'";
  // With skip 1 and count 2, the first matching call passes, the next two fail, and the rule is
  // then removed.
  ASSERT_EQ(Tool("fault add RegSetValueExW 5 --target " + key + " --count 2 --skip 1").status, 0);
  // The list columns are function, target, code, count and skip, and the key target is shown
  // upper-cased.
  EXPECT_EQ(Tool("fault list").output, "RegSetValueExW\tHKLM\\SOFTWARE\\QUENMARK\\GEARWISE\t5\t2\t1\n");

  std::vector<int> results;
  for (int i = 0; i < 4; ++i) results.push_back(Tool("reg set " + key + " Version REG_SZ 1 --view 64").status);
  // The tool exits 1 when the injected failure hits its call.
  EXPECT_EQ(results, (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(Tool("fault list").output, "");
  // Another key is not the target.
  ASSERT_EQ(Tool("fault add RegSetValueExW 5 --target " + key).status, 0);
  EXPECT_EQ(Tool("reg set 'HKLM\\SOFTWARE\\Other' Version REG_SZ 1 --view 64").status, 0);
  EXPECT_EQ(Tool("reg set " + key + " Version REG_SZ 1 --view 64").status, 1);
  EXPECT_EQ(Tool("reg set " + key + " Version REG_SZ 1 --view 64").status, 1) << "always, without --count";
}

// A kill at the Nth call: the call after the skipped ones never returns, and the rule is gone
// from the list once it is reached.
TEST_F(HostTool, FaultHoldKeepsTheCallAfterItsSkipsForTheKill) {
  const std::string key = "'HKLM\\SOFTWARE\\Quenmark\\Gearwise'";
  // A hold rule blocks the matching call instead of failing it, and skip 1 lets the first call
  // through.
  ASSERT_EQ(Tool("fault hold RegSetValueExW " + key + " --skip 1").status, 0);
  EXPECT_EQ(Tool("fault list").output, "RegSetValueExW\tHKLM\\SOFTWARE\\QUENMARK\\GEARWISE\thold\t1\t1\n");

  const std::string set = "reg set " + key + " Version REG_SZ 1 --view 64";
  EXPECT_EQ(Tool(set).status, 0);
  // The held run never returns, so timeout sends SIGKILL after 2 seconds, and the status is 128 +
  // 9.
  EXPECT_EQ(testing::RunCommand("timeout -s KILL 2 " + std::string(WINHOST_TOOL) + " --root '" + root_.path().string() +
                                "' " + set).status,
            128 + 9);
  // The rule is removed once the held call is reached, even though that process was killed, so the
  // next set succeeds.
  EXPECT_EQ(Tool("fault list").output, "");
  EXPECT_EQ(Tool(set).status, 0);
}

TEST_F(HostTool, FaultHresultReachesTheProgramAndClearEndsIt) {
  ASSERT_EQ(Tool("fault add SHGetFolderPathW 0x80070005 --target 26").status, 0);
  // With no --count the count column shows "always", and the skip column shows 0.
  EXPECT_EQ(Tool("fault list").output, "SHGetFolderPathW\t26\t0x80070005\talways\t0\n");
  std::wstring path;
  // The rule set by the tool reaches this test process's own call, because both read it from the
  // shared root. The target 26 is 0x1A.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x1A, nullptr, 0, path), E_ACCESSDENIED);
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x23, nullptr, 0, path), S_OK) << "another CSIDL";
  ASSERT_EQ(Tool("fault clear").status, 0);
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x1A, nullptr, 0, path), S_OK);
}

TEST_F(HostTool, FaultRecordWritesTheCallsItMeets) {
  ASSERT_EQ(Tool("fault record SHGetFolderPathW").status, 0);
  // A record rule targets "*" and passes every call through while logging it.
  EXPECT_EQ(Tool("fault list").output, "SHGetFolderPathW\t*\trecord\talways\t0\n");
  std::wstring path;
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x1A, nullptr, 0, path), S_OK);
  // Each logged call shows function, target, two unused fields and the caller's pid, which here is
  // this test process.
  EXPECT_EQ(Tool("fault calls").output, "SHGetFolderPathW\t26\t-\t-\t" + std::to_string(::getpid()) + "\n");
  // --forget empties the log but leaves the rule in place.
  ASSERT_EQ(Tool("fault calls --forget").status, 0);
  EXPECT_EQ(Tool("fault calls").output, "");
}

TEST_F(HostTool, FaultCommandRefusesWordsThatDoNotFit) {
  for (const char* words : {"fault", "fault add RegSetValueExW", "fault add RegSetValueExW 5 --skip",
                            "fault add RegSetValueExW 5 --times 2", "fault list now", "fault calls now",
                            "fault record A b c"}) {
    auto result = Tool(words);
    // Every malformed command exits 2 and prints the usage text.
    EXPECT_EQ(result.status, 2) << words;
    EXPECT_NE(result.output.find("usage: winhost fault add"), std::string::npos) << words;
  }
  // None of the refused commands added a rule.
  EXPECT_EQ(Tool("fault list").output, "");
}

TEST_F(HostTool, JsonDumpHoldsEverySectionOfTheMachine) {
  const auto root = root_.path();
  testing::WriteTextFile(root / "Program Files" / "Quenmark" / "Gearwise" / "1.2" / "app.txt", "hi\n");
  testing::WriteTextFile(root / "Windows" / "Temp" / "leftover.tmp", "");
  // The path is scheduled for deletion at reboot so the dump's pending_reboot section has one
  // entry.
  ASSERT_TRUE(MoveFileExW(FromPath(root / "Windows" / "Temp" / "leftover.tmp"), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  auto link = EncodeShellLink({L"C:\\Program Files\\Gearwise.exe", L"C:\\Program Files", L"--tray"});
  // The .lnk is written from the encoded bytes, so the dump must decode it back into target,
  // arguments and working folder.
  testing::WriteTextFile(root / "Users" / "Public" / "Desktop" / "Gearwise.lnk", std::string(link.begin(), link.end()));
  HWND window = CreateHostWindow(L"Gearwise");
  ASSERT_TRUE(window);
  auto program = testing::InstallTestProgram(root / "Program Files" / "Sweepora" / "Sweepora.exe",
                                             testing::TestProgramBehaviour{.sleep_ms = 30'000});
  // Started before the dump so it is listed among the processes, and it sleeps long enough to
  // still be running then.
  const PROCESS_INFORMATION running = testing::StartProgram(program);
  for (const char* words :
       {"reg set 'HKLM\\SOFTWARE\\Quenmark\\Gearwise' Version REG_SZ 1.2",
        "reg set 'HKLM\\SOFTWARE\\Quenmark\\Gearwise' Native REG_DWORD 7 --view 64",
        "reg set 'HKCU\\Software\\Telmoor\\Gearwise' @ REG_MULTI_SZ 'a\\0b'", "service add 'Gearwise Service' 4",
        "task add 'Gearwise Update' 'C:\\Gearwise.exe' --tray",
        "msi add '{11111111-2222-3333-4444-555555555555}' '{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}' "
        "'InstallLocation=C:\\Old'"}) {
    // On failure the command runs a second time, only to show its output in the message.
    ASSERT_EQ(Tool(words).status, 0) << words << Tool(words).output;
  }

  auto shown = Tool("show --json");
  ASSERT_EQ(shown.status, 0) << shown.output;
  auto dump = nlohmann::json::parse(shown.output);
  EXPECT_EQ(dump["machine"]["build"], 19045);
  const auto& files = dump["files"];
  // File entries are keyed by root-relative paths with forward slashes and carry the size and
  // SHA-256 of the contents.
  EXPECT_EQ(files["Program Files/Quenmark/Gearwise/1.2/app.txt"],
            (nlohmann::json{{"size", 3}, {"sha256", "98ea6e4f216f2fb4b69fff9b3a44842c38686ca685f3f55dc48c5d3fb1107be4"}}));
  EXPECT_EQ(files["Program Files/Quenmark/Gearwise"], (nlohmann::json{{"folder", true}}));
  // The host's own database files are never listed as machine files.
  for (const auto& [path, entry] : files.items()) EXPECT_EQ(path.rfind("host.sqlite", 0), std::string::npos) << path;
  EXPECT_EQ(dump["pending_reboot"], nlohmann::json::array({(root / "Windows" / "Temp" / "leftover.tmp").string()}));

  const auto& registry = dump["registry"];
  // A value set without --view lands in the 32-bit view, and --view 64 puts it in the 64-bit view.
  EXPECT_EQ(registry["32-bit view"]["HKLM\\SOFTWARE\\Quenmark\\Gearwise"],
            (nlohmann::json{{"Version", {{"type", "REG_SZ"}, {"data", "1.2"}}}}));
  EXPECT_EQ(registry["64-bit view"]["HKLM\\SOFTWARE\\Quenmark\\Gearwise"],
            (nlohmann::json{{"Native", {{"type", "REG_DWORD"}, {"data", "7"}}}}));
  for (const auto& [path, values] : registry["64-bit view"].items()) {
    EXPECT_EQ(path.find("WOW6432Node"), std::string::npos) << "the 32-bit keys show once, in their own view";
  }
  // An HKCU write appears under the users hive, keyed by the default user's SID.
  EXPECT_EQ(registry["users"]["HKU\\S-1-5-21-3623811015-3361044348-30300820-1001\\Software\\Telmoor\\Gearwise"]["@"],
            (nlohmann::json{{"type", "REG_MULTI_SZ"}, {"data", "a\\0b"}}));

  EXPECT_EQ(dump["services"]["Gearwise Service"]["state"], "running");
  EXPECT_EQ(dump["tasks"]["Gearwise Update"]["actions"][0]["path"], "C:\\Gearwise.exe");
  EXPECT_EQ(dump["tasks"]["Gearwise Update"]["actions"][0]["arguments"], "--tray");
  EXPECT_EQ(dump["products"]["{11111111-2222-3333-4444-555555555555}"]["properties"]["InstallLocation"], "C:\\Old");
  EXPECT_EQ(dump["links"]["Users/Public/Desktop/Gearwise.lnk"],
            (nlohmann::json{{"target", "C:\\Program Files\\Gearwise.exe"},
                            {"arguments", "--tray"},
                            {"working_directory", "C:\\Program Files"}}));
  ASSERT_EQ(dump["windows"].size(), 1u);
  EXPECT_EQ(dump["windows"][0]["title"], "Gearwise");
  EXPECT_EQ(dump["windows"][0]["handle"], WindowHandleValue(window));
  // The shell that runs the tool is listed too: it has the root in its environment. Started by this
  // elevated process, the program runs elevated as the process account.
  EXPECT_NE(std::find(dump["processes"].begin(), dump["processes"].end(),
                      nlohmann::json{{"pid", running.dwProcessId},
                                     {"parent", ::getpid()},
                                     {"name", "Sweepora.exe"},
                                     {"path", program.string()},
                                     {"user", ToUtf8(GetProcessAccountName())},
                                     {"elevated", true},
                                     {"started_by_shell_of", nullptr}}),
            dump["processes"].end())
      << dump["processes"];
  // Stops the sleeping program and closes its handle so it does not outlive the test.
  TerminateProcess(running.hProcess, 1);
  CloseHandle(running.hProcess);
}

// A program the person opens through his desktop's shell runs as him, with his limited token, and
// "ps" says so; with no one at the desktop nothing opens.
TEST_F(HostTool, ShellOpenRunsAProgramAsTheDesktopUser) {
  auto program = testing::InstallTestProgram(root_.path() / "Program Files" / "Sweepora" / "Sweepora.exe",
                                             testing::TestProgramBehaviour{.sleep_ms = 60'000});
  // shell-open must return only after the desktop shell has started the program, so the ps call
  // below already lists it.
  auto opened = Tool("shell-open '" + program.string() + "' --tray");
  ASSERT_EQ(opened.status, 0) << opened.output;

  // Listed from its start: the shell has started it when shell-open returns.
  auto listed = Tool("ps --json");
  ASSERT_EQ(listed.status, 0) << listed.output;
  const auto processes = nlohmann::json::parse(listed.output);
  const auto shown = std::find_if(processes.begin(), processes.end(),
                                  [](const nlohmann::json& process) { return process["name"] == "Sweepora.exe"; });
  ASSERT_NE(shown, processes.end()) << processes;
  // The program runs as the desktop user, not elevated, and is marked as started by that user's
  // shell.
  EXPECT_EQ((*shown)["user"], "bob");
  EXPECT_EQ((*shown)["elevated"], false);
  EXPECT_EQ((*shown)["started_by_shell_of"], "bob");
  EXPECT_NE(Tool("ps").output.find("Sweepora.exe\tbob\tstarted by the desktop shell of bob"), std::string::npos);
  // Kills the program by pid so it does not keep sleeping after the test.
  Tool("kill " + std::to_string((*shown)["pid"].get<int>()));

  // After the session list is replaced with this one, shell-open finds no one at the desktop and
  // exits 1 with that message.
  SetSessions({{1, 4, L"bob"}});
  const auto nobody = Tool("shell-open '" + program.string() + "'");
  EXPECT_EQ(nobody.status, 1);
  EXPECT_NE(nobody.output.find("no one is signed in at the desktop"), std::string::npos) << nobody.output;
}

}  // namespace
}  // namespace winhost
