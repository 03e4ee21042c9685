// The kernel at the program's start, in separate processes: the single instance and the hand-over
// to a temporary copy when started from the install folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common_helpers/text.h"
#include "kernel-test-support.h"
#include "process_helper/process.h"
#include "winhost/environment-variables.h"
#include "winhost/files.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Fixture for the tests that run the test program as a child process. The child programs read the
// log and "ran" paths from these environment variables, and the destructor clears all three. That
// includes KERNEL_TEST_HOLD, which only some tests set, so no later test starts a child that
// holds.
class KernelProgram : public testing::KernelTest {
 protected:
  KernelProgram() {
    winhost::SetEnvironmentVariableW(L"KERNEL_TEST_LOG", PathToWString(log_));
    winhost::SetEnvironmentVariableW(L"KERNEL_TEST_RAN", PathToWString(ran_));
  }
  ~KernelProgram() override {
    for (const auto* name : {L"KERNEL_TEST_LOG", L"KERNEL_TEST_RAN", L"KERNEL_TEST_HOLD"})
      winhost::SetEnvironmentVariableW(name, std::nullopt);
  }

  // Blocks until the started program ends. The tests read the returned value as the program's exit
  // code and expect 0.
  static std::uint32_t RunProgram(const fs::path& program, const std::wstring& arguments = {}) {
    ProcessHelper::Process::CreateOptions options;
    options.path = program;
    options.arguments = arguments;
    options.wait_mode = 1;
    return ProcessHelper::Process::Create(options);
  }

  // Polls every 25 ms and gives up silently after 120 s. Callers must check the condition again
  // themselves, as the first test does with its ASSERT.
  static void WaitFor(const std::function<bool()>& condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  // The programs' log lines without their process ids.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> messages;
    std::ifstream in(log_);
    // Drops everything up to the first space, which is the "<pid> " prefix, so "4711 info: init
    // ran" becomes "info: init ran". If a line has no space, find gives npos, npos + 1 wraps to 0,
    // and the whole line is kept.
    for (std::string line; std::getline(in, line);) messages.push_back(line.substr(line.find(' ') + 1));
    return messages;
  }

  // These are built after the base class, so root_ already exists. hold_ is the file whose
  // creation releases a held child.
  fs::path log_ = root_.path() / "programs.log";
  fs::path ran_ = root_.path() / "ran";
  fs::path hold_ = root_.path() / "hold";
};

// The first instance is held through KERNEL_TEST_HOLD, so it keeps its single-instance mark while
// the second one starts.
TEST_F(KernelProgram, SecondInstanceLeavesWhileTheFirstRuns) {
  winhost::SetEnvironmentVariableW(L"KERNEL_TEST_HOLD", PathToWString(hold_));
  std::uint32_t first_exit = 1;
  // Runs on its own thread because RunProgram blocks, and the first program does not end until
  // hold_ exists.
  std::thread first([&] { first_exit = RunProgram(KERNEL_TEST_PROGRAM); });
  // ran_ appears only after Init, and at that point the first program is waiting on hold_ while
  // still holding its mark.
  WaitFor([&] { return fs::exists(ran_); });
  ASSERT_TRUE(fs::exists(ran_));

  EXPECT_EQ(RunProgram(KERNEL_TEST_PROGRAM), 0u);
  // Releases the first program; the join then makes sure its log lines are written before they are
  // read.
  std::ofstream(hold_) << "go";
  first.join();

  EXPECT_EQ(first_exit, 0u);
  const auto messages = LogMessages();
  // Exactly one of each: the second program left at the guard and never reached Init.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "info: installer already launched"), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "info: init ran"), 1);
}

// The parameter is the subfolder of the install folder the program is placed in; "." is the
// install folder itself.
class KernelProgramRelaunch : public KernelProgram, public ::testing::WithParamInterface<const char*> {};

TEST_P(KernelProgramRelaunch, HandsOverToACopyWithTheSameArguments) {
  Install();
  const fs::path folder = InstallDir() / GetParam();
  fs::create_directories(folder);
  const fs::path program = folder / "setup";
  std::error_code no_link;
  // Uses the error_code overload, so a failed hard link does not throw and the code falls back to
  // a full copy.
  fs::create_hard_link(KERNEL_TEST_PROGRAM, program, no_link);
  if (no_link) fs::copy_file(KERNEL_TEST_PROGRAM, program);
  // Held back until its copy has run: the copy must not meet this process's mark.
  winhost::SetEnvironmentVariableW(L"KERNEL_TEST_HOLD", PathToWString(hold_));

  // The arguments include a quoted value with a space and an empty "" to show that the copy gets
  // them unchanged. The original returns only after ran_ exists, because HOLD is set.
  EXPECT_EQ(RunProgram(program, L"--silent \"--install-dir=C:\\My Apps\" \"\" x"), 0u);
  // The copy has run Init and now waits for this file before it exits.
  std::ofstream(hold_) << "go";
  // Waits until no "setup" process is left, so the copy has written all its log lines.
  WaitFor([] { return ProcessHelper::Process::GetProcesIDsByName(L"setup").empty(); });

  const auto messages = LogMessages();
  EXPECT_THAT(messages, Contains("info: running. params=--silent \"--install-dir=C:\\My Apps\" \"\" x"));
  EXPECT_THAT(messages, Contains("info: init ran"));
  // The copy did not take the original, still alive, for a running instance.
  EXPECT_THAT(messages, Not(Contains("info: installer already launched")));
  // Two pending-reboot entries: the copy itself, then its folder. The folder lies directly in the
  // temp path.
  const auto pending = winhost::GetPendingRebootOperations();
  ASSERT_EQ(pending.size(), 2u);
  const fs::path copy = WStringToPath(pending[0]);
  EXPECT_EQ(copy.filename(), "setup");
  EXPECT_EQ(copy.parent_path(), WStringToPath(pending[1]));
  EXPECT_EQ(copy.parent_path().parent_path(), winhost::GetTempPathW());
  // The copy logs its own path as the installer file path.
  EXPECT_THAT(messages, Contains("debug: installer_file_path=" + copy.string()));
}

// gtest test names may only hold letters, digits and underscores, so "." cannot serve as a name;
// the parameters map to install_dir and version_dir.
INSTANTIATE_TEST_SUITE_P(Folders, KernelProgramRelaunch, ::testing::Values(".", "11.0.20575.1481"),
                         [](const auto& info) { return std::string(info.param[0] == '.' ? "install_dir" : "version_dir"); });

}  // namespace
}  // namespace InstallerKernel
