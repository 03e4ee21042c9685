#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <thread>

#include "filesystem_helper/shell-link.h"
#include "logging/testing/log-capture.h"
#include "winhost/com.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/links.h"
#include "winhost/shell-links.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace FilesystemHelper {
namespace {
namespace fs = std::filesystem;

class LinkTest : public ::testing::Test {
 protected:
  // Makes the version folder and a small file at exe_ so that the link has an existing target.
  LinkTest()
      : desktop_(root_.path() / "Users/bob/Desktop"),
        version_dir_(root_.path() / "Program Files (x86)/Quenmark/Gearwise/11.0.1.2"),
        exe_(version_dir_ / "Gearwise.exe") {
    fs::create_directories(version_dir_);
    std::ofstream(exe_) << "exe";
  }

  winhost::testing::ScopedHostRoot root_;
  // Collects the log of the whole test. The loops below open their own capture for each case.
  Logging::testing::LogCapture log_;
  fs::path desktop_;
  fs::path version_dir_;
  fs::path exe_;
};

TEST_F(LinkTest, WritesALinkThatAnIndependentReaderUnderstands) {
  auto link = desktop_ / "Quenmark Gearwise.lnk";
  ASSERT_TRUE(Link::Create(link, exe_, version_dir_, L"--initial-window-state=minimized"));
  // The link is read back field by field, and then checked again by lnkinfo run as a separate
  // command, whose tab-aligned output is searched for the path and the arguments.
  EXPECT_EQ(winhost::ReadShellLink(link),
            (winhost::ShellLinkData{winhost::FromPath(exe_), winhost::FromPath(version_dir_),
                                    L"--initial-window-state=minimized"}));
  auto info = winhost::testing::RunCommand("lnkinfo '" + link.string() + "'");
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("Local path\t\t\t: " + exe_.string() + "\n"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Command line arguments\t\t: --initial-window-state=minimized\n"), std::string::npos);
  // The debug line records all four inputs in the order they were passed.
  EXPECT_TRUE(log_.Has("debug: link_path=" + link.string() + ". target_path=" + exe_.string() +
                       ". working_dir=" + version_dir_.string() + ". cmd_line=--initial-window-state=minimized"));
}

// An empty folder or argument text is not handed to the link at all: setters that would fail
// if called do not matter.
TEST_F(LinkTest, NonAsciiLinkTargetAndFolderAreKept) {
  // The names are UTF-8 byte strings. FromUtf8 turns the folder into wide text, and the expected
  // target joins it to the exe's name with a forward slash.
  const fs::path folder = root_.path() / "Users" / "J\xC3\xBCrgen" / "Caf\xC3\xA9";
  fs::create_directories(folder);
  std::ofstream(folder / "Gearwise.exe") << "exe";
  const fs::path link = root_.path() / "Users" / "J\xC3\xBCrgen" / "Gearwise \xC3\xA9.lnk";
  ASSERT_TRUE(Link::Create(link, folder / "Gearwise.exe", folder, L"--name=\u00fc"));
  const std::wstring wide_folder = winhost::FromUtf8(folder.string());
  EXPECT_EQ(winhost::ReadShellLink(link),
            (winhost::ShellLinkData{wide_folder + L"/Gearwise.exe", wide_folder, L"--name=\u00fc"}));
}

TEST_F(LinkTest, EmptyWorkingFolderAndArgumentsAreLeftOut) {
  // Both setters are made to fail, yet Create must succeed. The empty folder {} and the empty
  // arguments are therefore never handed to them.
  winhost::InjectFault({"IShellLinkW::SetWorkingDirectory", std::nullopt, winhost::E_FAIL});
  winhost::InjectFault({"IShellLinkW::SetArguments", std::nullopt, winhost::E_FAIL});
  auto link = version_dir_ / "Gearwise.lnk";
  ASSERT_TRUE(Link::Create(link, exe_, {}, L""));
  EXPECT_EQ(winhost::ReadShellLink(link), (winhost::ShellLinkData{winhost::FromPath(exe_), L"", L""}));
}

TEST_F(LinkTest, EachFailingStepIsLoggedAndGivesFalse) {
  // One case per COM step: the operation to fail, an optional target to narrow the fault, and the
  // text expected after "error: " in the log.
  struct Case {
    const char* operation;
    const char* target;
    const char* log;
  } cases[] = {
      {"CoInitializeEx", nullptr, "CoInitialize failed"},
      {"CoCreateInstance", "ShellLink", "CoCreateInstance CLSID_ShellLink failed"},
      {"IShellLinkW::SetPath", nullptr, "SetPath failed"},
      {"IShellLinkW::SetWorkingDirectory", nullptr, "SetWorkingDirectory failed"},
      {"IShellLinkW::SetArguments", nullptr, "SetArguments failed"},
      {"QueryInterface", "IPersistFile", "QueryInterface IID_IPersistFile failed"},
      {"IPersistFile::Save", nullptr, "Save failed"},
  };
  auto link = desktop_ / "Quenmark Gearwise.lnk";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    // A null target becomes nullopt, so the fault applies to that operation whatever it acts on.
    std::optional<std::string> target;
    if (c.target) target = c.target;
    // The fault fires once, on the first matching call.
    winhost::InjectFault({c.operation, target, winhost::E_ACCESSDENIED, 1});
    Logging::testing::LogCapture log;
    EXPECT_FALSE(Link::Create(link, exe_, version_dir_, L"--uninstall"));
    EXPECT_TRUE(log.Has(std::string("error: ") + c.log)) << log.Text();
    EXPECT_FALSE(fs::exists(link));
    EXPECT_FALSE(fs::exists(Link::PassingPath(link)));
    // Faults are cleared so that the next case starts with none, including any fault that was
    // never hit.
    winhost::ClearFaults();
  }
}

TEST_F(LinkTest, NoFolderIsCreatedForTheLink) {
  // The Quenmark folder under Programs does not exist. Create fails when it makes the passing file
  // and must not create the folder itself.
  auto link = root_.path() / "ProgramData/Microsoft/Windows/Start Menu/Programs/Quenmark/Quenmark Gearwise.lnk";
  EXPECT_FALSE(Link::Create(link, exe_, version_dir_, L""));
  EXPECT_TRUE(log_.Contains("error: failed to create the passing file of a link. path=")) << log_.Text();
  EXPECT_FALSE(fs::exists(link.parent_path()));
}

// The link takes its name only when whole: a write that fails anywhere leaves the old link as it
// was and nothing under the passing name.
TEST_F(LinkTest, AFailedWriteLeavesTheOldLinkAndNoPassingFile) {
  const auto link = desktop_ / "Quenmark Gearwise.lnk";
  const auto passing = Link::PassingPath(link);
  ASSERT_TRUE(Link::Create(link, exe_, version_dir_, L"--old"));
  const auto old_link = winhost::ReadShellLink(link);
  // Each fault targets the passing file: the save into it, a write to it, and its move onto the
  // link's name.
  const std::pair<const char*, std::int64_t> faults[] = {{"IPersistFile::Save", winhost::E_ACCESSDENIED},
                                                         {"WriteFile", 112},  // disk full
                                                         {"MoveFileExW", winhost::ERROR_ACCESS_DENIED}};
  for (const auto& [operation, code] : faults) {
    SCOPED_TRACE(operation);
    winhost::InjectFault({operation, passing.string(), code, 1});
    Logging::testing::LogCapture log;
    // A different target, so a write that got through would change what the link reads back as.
    EXPECT_FALSE(Link::Create(link, version_dir_ / "other.exe", version_dir_, L""));
    EXPECT_TRUE(log.Contains("error: ")) << log.Text();
    EXPECT_EQ(winhost::ReadShellLink(link), old_link);
    EXPECT_FALSE(fs::exists(passing));
    winhost::ClearFaults();
  }
}

// Whatever stands at the passing name goes as itself and the link is written into a file made
// new: never through a link planted there, whatever it leads to.
TEST_F(LinkTest, WhatStandsAtThePassingNameGoesAsItself) {
  const auto link = desktop_ / "Quenmark Gearwise.lnk";
  const auto passing = Link::PassingPath(link);
  // The passing file lies in the link's own folder, under a name that does not end in .lnk.
  EXPECT_EQ(passing.parent_path(), link.parent_path());
  EXPECT_NE(passing.extension(), ".lnk");
  const auto system_file = root_.path() / "Windows/System32/drivers/etc/hosts";
  const auto system_folder = system_file.parent_path();
  fs::create_directories(system_folder);
  // Each entry plants something at the passing name before Create runs: a half-written file, a
  // link to a system file, a link to a file not yet there, and a junction to the system folder.
  const std::pair<const char*, std::function<void()>> leftovers[] = {
      {"a killed write's", [&] { std::ofstream(passing) << "half a link"; }},
      {"a link to a file",
       [&] { ASSERT_TRUE(winhost::CreateSymbolicLinkW(passing.wstring(), system_file.wstring(), 0)); }},
      {"a link to nothing yet",
       [&] { ASSERT_TRUE(winhost::CreateSymbolicLinkW(passing.wstring(), (system_folder / "new").wstring(), 0)); }},
      {"a junction", [&] { ASSERT_TRUE(winhost::CreateJunctionW(passing.wstring(), system_folder.wstring())); }},
  };
  for (const auto& [name, plant] : leftovers) {
    SCOPED_TRACE(name);
    // The system file is rewritten each round, so a write that went through the planted link would
    // show up as changed text.
    std::ofstream(system_file) << "127.0.0.1 localhost";
    plant();
    ASSERT_TRUE(Link::Create(link, exe_, version_dir_, L""));
    // symlink_status does not follow links, so even a dangling leftover would count as still
    // there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(passing)));
    EXPECT_EQ(winhost::ReadShellLink(link),
              (winhost::ShellLinkData{winhost::FromPath(exe_), winhost::FromPath(version_dir_), L""}));
    std::ifstream in(system_file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "127.0.0.1 localhost");
    EXPECT_FALSE(fs::exists(system_folder / "new"));
    // Nothing may have been written through the junction into the system folder under the partial
    // name.
    EXPECT_FALSE(fs::exists(system_folder / "Quenmark Gearwise.lnk.partial"));
  }
}

// A link made here reads back as exe_. A file that is not a link gives nullopt and logs that it is
// unreadable, and a missing file gives nullopt too.
TEST_F(LinkTest, ReadTargetGivesTheTargetOfALinkOnly) {
  const auto link = desktop_ / "Quenmark Gearwise.lnk";
  ASSERT_TRUE(Link::Create(link, exe_, version_dir_, L""));
  EXPECT_EQ(Link::ReadTarget(link), exe_);
  std::ofstream(desktop_ / "garbage.lnk") << "not a link";
  EXPECT_EQ(Link::ReadTarget(desktop_ / "garbage.lnk"), std::nullopt);
  EXPECT_TRUE(log_.Contains("unreadable link. path=" + (desktop_ / "garbage.lnk").string()));
  EXPECT_EQ(Link::ReadTarget(desktop_ / "absent.lnk"), std::nullopt);
}

// An interrupted wait leaves the worker running on its own copies: the link still appears and
// nothing of the caller's is touched after the caller has gone. The worker is held at its save
// until the caller has gone, so the caller never finds it finished; then it is let go.
TEST_F(LinkTest, InterruptedWaitLeavesTheWorkerItsOwnData) {
  auto link = desktop_ / "Quenmark Gearwise.lnk";
  // The first Save call is held until it is released, so the worker cannot finish while the caller
  // still waits.
  winhost::InjectFault({.operation = "IPersistFile::Save", .times = 1, .pause = true});
  bool interrupted = false;
  // The arguments are a local of the caller thread, gone once it ends, so the worker must hold its
  // own copy.
  boost::thread caller([&] {
    std::wstring arguments = L"--initial-window-state=minimized";
    try {
      Link::Create(link, exe_, version_dir_, arguments);
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  // The interruption is set before the join. Create's wait then throws thread_interrupted, and the
  // flag is recorded.
  caller.interrupt();
  caller.join();
  EXPECT_TRUE(interrupted);
  // Only after the caller has gone is the worker confirmed to be at its save and let go.
  ASSERT_TRUE(winhost::WaitForPausedCall("IPersistFile::Save", std::chrono::seconds(30)))
      << "the worker never reached its save";
  winhost::ReleasePausedCalls("IPersistFile::Save");
  // The worker finishes on its own, so the test polls up to 500 times every 10 ms, about five
  // seconds, for the link to appear.
  for (int i = 0; i < 500 && !winhost::ReadShellLink(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(winhost::ReadShellLink(link),
            (winhost::ShellLinkData{winhost::FromPath(exe_), winhost::FromPath(version_dir_),
                                    L"--initial-window-state=minimized"}));
}

}  // namespace
}  // namespace FilesystemHelper
