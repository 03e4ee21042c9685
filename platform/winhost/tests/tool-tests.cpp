// The host tool's answers to mistakes, run as a person runs it: exit 0 done, 1 failed or missing,
// 2 wrong usage; "usage:" only for words that do not fit a command's shape.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-attributes.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

// kHost passes the test's host root with --root; kNotARoot passes a path inside it that is never
// created; kNone passes no --root and removes WINHOST_ROOT from the environment.
enum class Root { kHost, kNotARoot, kNone };

struct ErrorRow {
  Root root;
  const char* setup;  // tool words run first on the root, or null
  // The words go through a shell: unquoted doubled backslashes collapse, so HKLM\\\\SOFTWARE in
  // the source reaches the tool as HKLM\SOFTWARE, while single-quoted 'HKLM\NoSuch' keeps its one
  // backslash.
  const char* words;
  int exit_code;
  // The message is matched as a substring, so a row may give only the start of a longer message.
  const char* message;  // expected in what the tool prints
  bool usage;           // a wrong command shape: the answer starts with "usage:"
};

// Out-of-range rows sit one step past a limit: 4294967296 is one more than the largest REG_DWORD,
// 0x100000000 needs 33 bits, port 0 and --count 0 fall below 1. The bad-JSON msi row first adds
// the product, so the parse error is reached, while the row after it, without that setup, stops at
// "no installed product" with exit 1.
const ErrorRow kErrorRows[] = {
    {Root::kNone, nullptr, "reg list HKLM", 2, "no host root is set: give one with --root DIR or set WINHOST_ROOT", false},
    {Root::kNotARoot, nullptr, "show", 1, "not a host root: ", false},
    {Root::kNotARoot, nullptr, "reg set HKLM\\\\SOFTWARE\\\\X v REG_SZ x", 1, "not a host root: ", false},
    {Root::kHost, nullptr, "no-such-command", 2, "unknown command \"no-such-command\"", false},
    {Root::kHost, nullptr, "reg get 'HKLM\\NoSuch' x", 1, "key not found: HKLM\\NoSuch (2)", false},
    {Root::kHost, nullptr, "reg get 'HKLM\\SOFTWARE' Missing", 1, "value not found: Missing in HKLM\\SOFTWARE (2)",
     false},
    {Root::kHost, nullptr, "reg delete 'HKCU\\NoSuch'", 1, "key not found: HKCU\\NoSuch (2)", false},
    {Root::kHost, nullptr, "reg set 'HKLM\\K' N REG_DWORD notanumber", 2,
     "REG_DWORD data must be a number from 0 to 4294967295, not \"notanumber\"", false},
    {Root::kHost, nullptr, "reg set 'HKLM\\K' N REG_DWORD 4294967296", 2, "REG_DWORD data must be a number", false},
    {Root::kHost, nullptr, "reg set 'HKLM\\K' N REG_BINARY 0g", 2, "REG_BINARY data must be pairs of hexadecimal digits",
     false},
    {Root::kHost, nullptr, "reg set 'HKLM\\K' N REG_TEXT x", 2, "TYPE must be REG_SZ", false},
    {Root::kHost, nullptr, "reg set 'HKXX\\K' N REG_SZ x", 2, "KEY must start with HKLM, HKCU, HKCR or HKU", false},
    {Root::kHost, nullptr, "reg list HKLM --view 16", 2, "--view must be 32 or 64", false},
    {Root::kHost, nullptr, "reg set 'HKLM\\K' N", 2, "usage: winhost reg set KEY NAME TYPE DATA", true},
    {Root::kHost, nullptr, "reg frob", 2, "usage: winhost reg set", true},
    {Root::kHost, "msi add {11111111-2222-3333-4444-555555555555} {11111111-2222-3333-4444-666666666666}",
     "msi script {11111111-2222-3333-4444-555555555555} '{bad'", 2,
     "removal script is not valid JSON: parse error at line 1", false},
    {Root::kHost, nullptr, "msi script {11111111-2222-3333-4444-555555555555} '{}'", 1,
     "no installed product {11111111-2222-3333-4444-555555555555}", false},
    {Root::kHost, nullptr, "msi script {11111111-2222-3333-4444-555555555555} @/no/such/file", 1,
     "cannot read the removal script /no/such/file", false},
    {Root::kHost, nullptr, "msi add {11111111-2222-3333-4444-555555555555} {11111111-2222-3333-4444-666666666666} Name",
     2, "a property must be NAME=VALUE, not \"Name\"", false},
    {Root::kHost, nullptr, "profile no.such.key", 1, "no profile value no.such.key", false},
    {Root::kHost, nullptr, "os 10 19045", 2, "the version must be MAJOR.MINOR, not \"10\"", false},
    {Root::kHost, nullptr, "os 10.0 latest", 2, "BUILD must be a number", false},
    {Root::kHost, nullptr, "user alice S-1-5-21-1 admin", 2, "the elevation must be one of default, full, limited",
     false},
    {Root::kHost, nullptr, "session 2 asleep", 2, "the session state must be one of active, connected, disconnected",
     false},
    {Root::kHost, nullptr, "route add api.example:0 4100", 2, "PORT must be a number from 1 to 65535", false},
    {Root::kHost, nullptr, "service add Svc 9", 2, "STATE must be a number from 1 to 7, not \"9\"", false},
    {Root::kHost, nullptr, "kill someone", 2, "PID must be a number", false},
    {Root::kHost, nullptr, "kill 4000000000", 1, "no process 4000000000 on this host (87)", false},
    {Root::kHost, nullptr, "links /no/such/folder", 1, "folder not found: /no/such/folder", false},
    {Root::kHost, nullptr, "mklink /H a b", 2, "usage: winhost mklink [/D | /J] LINK TARGET", true},
    {Root::kHost, nullptr, "mklink /J /no/such/link /no/such/folder", 1,
     "cannot make the link /no/such/link: The system cannot find the path specified. (3)", false},
    {Root::kHost, nullptr, "task set NoSuchTask --state ready", 1, "task not found: NoSuchTask", false},
    {Root::kHost, nullptr, "task add T C:\\\\x.exe --state sleeping", 2,
     "--state must be disabled, ready or running, not \"sleeping\"", false},
    {Root::kHost, nullptr, "task add T C:\\\\x.exe --next-run tomorrow", 2, "--next-run must be a time", false},
    {Root::kHost, nullptr, "hold-mutex M soon", 2, "SECONDS must be a number", false},
    {Root::kHost, nullptr, "fault add RegSetValueExW five", 2,
     "CODE must be a Win32 code or an HRESULT as 0x..., not \"five\"", false},
    {Root::kHost, nullptr, "fault add RegSetValueExW 0x100000000", 2, "CODE must be a Win32 code", false},
    {Root::kHost, nullptr, "fault add RegSetValueExW 5 --count 0", 2, "--count must be a number from 1 to", false},
    {Root::kHost, nullptr, "fault add RegSetValueExW 5 --when later", 2, "usage: winhost fault add", true},
    {Root::kHost, nullptr, "show --yaml", 2, "usage: winhost show [--json]", true},
    {Root::kNotARoot, nullptr, "show --json", 1, "not a host root: ", false},
    {Root::kNotARoot, nullptr, "fault list", 1, "not a host root: ", false},
};

class ToolErrors : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(ToolErrors, SayWhatIsWrongWithTheRightExitCode) {
  const auto& row = GetParam();
  // Each row gets its own host root, so a setup in one row never affects another.
  testing::ScopedHostRoot host;
  const fs::path not_a_root = host.path() / "typo";
  std::string prefix = std::string(WINHOST_TOOL) + " ";
  // Removing WINHOST_ROOT makes sure the kNone row cannot pick up a root from the test's own
  // environment.
  if (row.root == Root::kNone) prefix = "env -u WINHOST_ROOT " + prefix;
  if (row.root == Root::kHost) prefix += "--root '" + host.path().string() + "' ";
  if (row.root == Root::kNotARoot) prefix += "--root '" + not_a_root.string() + "' ";
  if (row.setup) {
    // The setup is asserted, so a failing setup is not mistaken for the row's expected error.
    ASSERT_EQ(testing::RunCommand(prefix + row.setup).status, 0);
  }

  // 2>&1 merges standard error into the output, so messages are checked whichever stream the tool
  // writes them to.
  const auto result = testing::RunCommand(prefix + row.words + " 2>&1");
  EXPECT_EQ(result.status, row.exit_code) << result.output;
  EXPECT_THAT(result.output, ::testing::HasSubstr(row.message));
  // rfind at position 0 is a starts-with test, and the result must equal the row's flag, so an
  // error that is not about usage must not begin with "usage:".
  EXPECT_EQ(result.output.rfind("usage:", 0) == 0, row.usage) << result.output;
  // nlohmann's exception texts contain "json.exception", so this catches a library error passed
  // through in place of the tool's own message.
  EXPECT_THAT(result.output, ::testing::Not(::testing::HasSubstr("json.exception")));
  if (row.root == Root::kNotARoot) {
    EXPECT_THAT(result.output, ::testing::HasSubstr(not_a_root.string()));
    // Failing against a path that is not a root must leave that path uncreated.
    EXPECT_FALSE(fs::exists(not_a_root)) << "only init makes a root";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolErrors, ::testing::ValuesIn(kErrorRows));

TEST(Tool, OnlyInitMakesARootAndTheUsageTextGivesTheExitCodes) {
  testing::ScopedHostRoot host;
  const fs::path fresh = host.path() / "fresh";
  const std::string tool = std::string(WINHOST_TOOL) + " --root '" + fresh.string() + "' ";
  // A read against a root that does not exist fails with 1 and, as the next check shows, does not
  // create the root either.
  EXPECT_EQ(testing::RunCommand(tool + "profile os.major 2>&1").status, 1);
  EXPECT_FALSE(IsHostRoot(fresh));
  EXPECT_EQ(testing::RunCommand(tool + "init").status, 0);
  EXPECT_TRUE(IsHostRoot(fresh));
  // A freshly initialised root answers 10 for os.major.
  EXPECT_EQ(testing::RunCommand(tool + "profile os.major").output, "10\n");

  const auto help = testing::RunCommand(std::string(WINHOST_TOOL) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.output, ::testing::HasSubstr("exit codes: 0 done, 1 failed or missing, 2 wrong usage"));
  // Running the tool with no words at all is wrong usage, exit 2.
  EXPECT_EQ(testing::RunCommand(std::string(WINHOST_TOOL) + " 2>&1").status, 2);
}

// What a scenario plants: a junction and a folder link that the host reports as reparse points.
TEST(Tool, MklinkPlantsJunctionsAndFolderLinks) {
  testing::ScopedHostRoot host;
  const fs::path target = host.path() / "Users" / "bob" / "Documents";
  fs::create_directories(target);
  const std::string tool = std::string(WINHOST_TOOL) + " --root '" + host.path().string() + "' mklink ";
  // kind + 1 skips the slash, so the links are named linkJ and linkD.
  for (const char* kind : {"/J", "/D"}) {
    SCOPED_TRACE(kind);
    const fs::path link = host.path() / "ProgramData" / (std::string("link") + (kind + 1));
    const auto result = testing::RunCommand(tool + kind + " '" + link.string() + "' '" + target.string() + "' 2>&1");
    ASSERT_EQ(result.status, 0) << result.output;
    // The attributes must be exactly directory plus reparse point, with no other bits set.
    EXPECT_EQ(GetFileAttributesW(FromPath(link)), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  }
}

// A standard user acting through the tool: what he makes is his, a protected folder refuses him,
// and "show" names both.
TEST(Tool, AsAStandardUserMakesHisOwnEntriesAndShowNamesOwnersAndProtectedFolders) {
  testing::ScopedHostRoot host;
  AddUserAccount({L"alice", L"S-1-5-21-1-2-3-1002", L"PC1", 3});
  const fs::path data = host.path() / "ProgramData";
  fs::create_directories(data / "Guarded");
  // After this call, show reports Guarded as protected, and alice's write into it is refused.
  ASSERT_EQ(SetNamedSecurityInfoW(FromPath(data / "Guarded")), ERROR_SUCCESS);
  const std::string tool = std::string(WINHOST_TOOL) + " --root '" + host.path().string() + "' ";
  const std::string as = tool + "--as alice ";
  auto quoted = [](const fs::path& path) { return " '" + path.string() + "'"; };

  // The commands run in order and each needs the one before it: the write needs Mine, the rename
  // needs a.txt, and the lock needs b.txt. The junction into Guarded succeeds even though writing
  // inside Guarded does not.
  for (const std::string& words : {"mkdir" + quoted(data / "Mine"), "write" + quoted(data / "Mine" / "a.txt") + " hi",
                                   "mklink /J" + quoted(data / "Mine" / "j") + quoted(data / "Guarded"),
                                   "rename" + quoted(data / "Mine" / "a.txt") + quoted(data / "Mine" / "b.txt"),
                                   "lock" + quoted(data / "Mine" / "b.txt")}) {
    const auto result = testing::RunCommand(as + words + " 2>&1");
    EXPECT_EQ(result.status, 0) << words << ": " << result.output;
  }
  const auto refused = testing::RunCommand(as + "write" + quoted(data / "Guarded" / "x.txt") + " hi 2>&1");
  // Access denied exits with 1, as a failure, not 2 as wrong usage.
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.output, ::testing::HasSubstr("Access is denied. (5)"));
  // An unknown user after --as is wrong usage, exit 2.
  EXPECT_EQ(testing::RunCommand(tool + "--as nobody mkdir" + quoted(data / "x") + " 2>&1").status, 2);

  const auto show = testing::RunCommand(tool + "show");
  EXPECT_THAT(show.output, ::testing::HasSubstr("ProgramData/Mine/ [owner alice]"));
  // "hi" gives b.txt its 2 bytes, and the rename keeps alice as its owner.
  EXPECT_THAT(show.output, ::testing::HasSubstr("ProgramData/Mine/b.txt (2 bytes) [owner alice]"));
  EXPECT_THAT(show.output, ::testing::HasSubstr("ProgramData/Guarded/ [protected]"));
  auto dump = nlohmann::json::parse(testing::RunCommand(tool + "show --json").output);
  // In the JSON dump, the junction is a link entry naming its target, owned by alice like the rest
  // of what she made.
  EXPECT_EQ(dump["files"]["ProgramData/Mine/j"], (nlohmann::json{{"link", (data / "Guarded").string()}, {"owner", "alice"}}));
  EXPECT_EQ(dump["files"]["ProgramData/Guarded"], (nlohmann::json{{"folder", true}, {"protected", true}}));
  // ProgramData was not made by alice, so it carries no owner.
  EXPECT_FALSE(dump["files"]["ProgramData"].contains("owner"));
  // The lock taken in the loop leaves b.txt in use after that tool run has ended.
  EXPECT_TRUE(IsPathInUse(data / "Mine" / "b.txt"));
}

// A call paused in one process (a standard user's mkdir through the tool) while the test, in
// another, changes what it will meet, then lets it go: the call meets the change.
TEST(Tool, APausedCallWaitsForItsReleaseAndThenMeetsWhatChangedMeanwhile) {
  testing::ScopedHostRoot host;
  AddUserAccount({L"alice", L"S-1-5-21-1-2-3-1002", L"PC1", 3});
  const fs::path folder = host.path() / "ProgramData" / "Quenmark";
  const std::string tool = std::string(WINHOST_TOOL) + " --root '" + host.path().string() + "' ";
  ASSERT_EQ(testing::RunCommand(tool + "fault pause CreateDirectoryW '" + folder.string() + "'").status, 0);
  EXPECT_THAT(testing::RunCommand(tool + "fault list").output, ::testing::HasSubstr("CreateDirectoryW\t"));
  EXPECT_THAT(testing::RunCommand(tool + "fault list").output, ::testing::HasSubstr("\tpause\t1\t0"));

  const fs::path status = host.path() / "mkdir-status";
  // The mkdir runs in the background: its messages go to the .out file, and its exit code is
  // written to the status file only after it ends. The outer redirect lets RunCommand return at
  // once instead of waiting for the paused call.
  testing::RunCommand("(" + tool + "--as alice mkdir '" + folder.string() + "' > '" + status.string() +
                      ".out' 2>&1; echo $? > '" + status.string() + "') > /dev/null 2>&1 &");
  // This blocks until the background mkdir has reached the pause, for up to 60 seconds.
  ASSERT_EQ(testing::RunCommand(tool + "fault wait-paused CreateDirectoryW --timeout 60").status, 0);
  // A zero wait only checks the current state. The paused call matches its own folder path and no
  // other.
  EXPECT_TRUE(WaitForPausedCall("CreateDirectoryW", std::chrono::milliseconds(0), folder.string()));
  EXPECT_FALSE(WaitForPausedCall("CreateDirectoryW", std::chrono::milliseconds(0), "elsewhere"));
  // No RemoveDirectoryW call is paused, so a zero time-out fails at once with 1.
  EXPECT_EQ(testing::RunCommand(tool + "fault wait-paused RemoveDirectoryW --timeout 0 2>&1").status, 1);
  EXPECT_FALSE(fs::exists(status));  // still waiting

  fs::create_directory(folder);  // the Administrators' folder, made while the user's call waits
  ASSERT_EQ(testing::RunCommand(tool + "fault release CreateDirectoryW").status, 0);
  // The shell writes the exit code once the tool has ended.
  int code = -1;
  // The loop polls for at most 6000 × 10 ms, or 60 seconds. A read fails, and is retried, while
  // the file is missing or still empty.
  for (int i = 0; i < 6000 && code < 0; ++i) {
    std::ifstream status_file(status);
    if (int read = 0; status_file >> read) {
      code = read;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The folder made in the meantime makes the released call fail with exit 1, and 183 is the Win32
  // code for "already exists".
  EXPECT_EQ(code, 1);
  std::ifstream output(status.string() + ".out");
  EXPECT_THAT(std::string(std::istreambuf_iterator<char>(output), {}), ::testing::HasSubstr("(183)"));
  // Because alice's call failed, the folder keeps the owner it had when the test made it.
  EXPECT_EQ(GetEntrySecurity(folder)->owner, kAdministratorsOwner);
  // Releasing the paused call leaves no fault behind.
  EXPECT_TRUE(ListFaults().empty());
}

}  // namespace
}  // namespace winhost
