/*
 * Tests StartProcess with a ProcessCreator that records its inputs instead of starting anything.
 * They check how the command line, creation flags and STARTUPINFOW are built, and which creation
 * errors become permission_error. They also check that the job set-up of wait mode 2 fails before
 * any start.
 */
#include <gtest/gtest.h>

#include "common_helpers/text.h"
#include "logging/testing/log-capture.h"
#include "start-process.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"

namespace ProcessHelper::Process {
namespace {

// What the recorder saw. flags starts at -1 so that a creator that was never called is visible.
struct Seen {
  std::wstring command_line;
  std::int32_t flags = -1;
  winhost::STARTUPINFOW startup;
};

// A creator that records what it was given and fails with `error` when it is not 0.
ProcessCreator Recording(Seen& seen, winhost::DWORD error = 0) {
  // seen is captured by reference, so it must outlive the returned creator.
  return [&seen, error](std::wstring& command_line, std::int32_t flags, winhost::STARTUPINFOW& startup,
                        winhost::SECURITY_ATTRIBUTES&, winhost::PROCESS_INFORMATION&) {
    seen = {command_line, flags, startup};
    // Sets the last error so that StartProcess reads the code it would read after a failed start.
    winhost::SetLastError(error);
    // 0 means success, with the process information left untouched.
    return error == 0;
  };
}

TEST(StartProcess, CommandLineFlagsAndShowCommand) {
  winhost::testing::ScopedHostRoot root;
  struct Case {
    const char* path;
    std::wstring arguments;
    std::int32_t show_command;
    std::wstring command_line;
    winhost::DWORD startup_flags;
  };
  // With no path, the arguments are the whole command line, with no prefix. A path is quoted and
  // joined to the arguments with one blank. A show command of 0 or more sets STARTF_USESHOWWINDOW;
  // -1 leaves wShowWindow at 0.
  const Case cases[] = {
      {"", L"--silent --x=\"a b\"", -1, L"--silent --x=\"a b\"", 0},  // no leading blank
      {"/opt/My Apps/setup.exe", L"", 0, L"\"/opt/My Apps/setup.exe\"", winhost::STARTF_USESHOWWINDOW},
      {"/opt/My Apps/setup.exe", L"a \"b c\"", 5, L"\"/opt/My Apps/setup.exe\" a \"b c\"", winhost::STARTF_USESHOWWINDOW},
  };
  for (const auto& c : cases) {
    Logging::testing::LogCapture log;
    Seen seen;
    // 0x10 goes through to the creator unchanged as the flags.
    CreateOptions options{c.path, c.arguments, 0, 0x10, c.show_command};
    EXPECT_EQ(StartProcess(options, Recording(seen)), 0u);
    EXPECT_EQ(seen.command_line, c.command_line) << c.path;
    EXPECT_EQ(seen.flags, 0x10);
    // cb must hold the structure's size.
    EXPECT_EQ(seen.startup.cb, sizeof(winhost::STARTUPINFOW));
    EXPECT_EQ(seen.startup.dwFlags, c.startup_flags);
    EXPECT_EQ(seen.startup.wShowWindow, c.show_command < 0 ? 0 : c.show_command);
    EXPECT_TRUE(log.Has("debug: creating process \"" + WStringToString(c.command_line) + "\"")) << log.Text();
  }
}

TEST(StartProcess, RefusedStartsBecomeTheirExceptions) {
  winhost::testing::ScopedHostRoot root;
  Seen seen;
  for (winhost::DWORD error : {winhost::ERROR_ELEVATION_REQUIRED, winhost::ERROR_NO_TOKEN}) {
    try {
      StartProcess({"/p.exe"}, Recording(seen, error));
      ADD_FAILURE() << "no exception for " << error;
    } catch (const permission_error& e) {
      // Both codes give the same message.
      EXPECT_STREQ(e.what(), "failed to create process. elevation required");
    }
  }
  try {
    StartProcess({"/p.exe"}, Recording(seen, winhost::ERROR_ACCESS_DENIED));
    ADD_FAILURE() << "no exception";
  } catch (const permission_error&) {
    // ERROR_ACCESS_DENIED must be caught as a plain runtime_error; reaching this handler fails the
    // test.
    ADD_FAILURE() << "access denied is not a permission error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to create process. error=5");
  }
  // An empty ProcessCreator is still called, so std::function throws bad_function_call.
  EXPECT_THROW(StartProcess({"/p.exe"}, ProcessCreator()), std::bad_function_call);
}

TEST(StartProcess, JobSetUpFailuresStopBeforeTheStart) {
  winhost::testing::ScopedHostRoot root;
  struct Case {
    const char* operation;
    const char* message;
  };
  const Case cases[] = {
      {"CreateJobObjectW", "failed to create job object"},
      {"CreateIoCompletionPort", "failed to create IO object"},
      {"SetInformationJobObject", "failed to set completition port for job object"},
  };
  for (const auto& c : cases) {
    winhost::InjectFault({c.operation, std::nullopt, winhost::ERROR_ACCESS_DENIED, 1});
    Seen seen;
    try {
      // Mode 2 waits for the whole tree, which needs the job object and completion port set up
      // first.
      StartProcess({"/p.exe", L"", 2}, Recording(seen));
      ADD_FAILURE() << c.operation;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // An empty command line shows the creator was never called.
    EXPECT_TRUE(seen.command_line.empty()) << "started despite " << c.operation;
  }
  // The tree wait asks for a suspended start; a process it cannot hold in the job fails.
  Seen seen;
  try {
    StartProcess({"/p.exe", L"", 2, 0x10}, Recording(seen));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // The recorder reports success but fills in no process information, so assigning the process
    // to the job fails.
    EXPECT_STREQ(e.what(), "failed to assign process to job. error=6");
  }
  // 0x10 from the caller plus 0x4 for the suspended start that the tree wait asks for.
  EXPECT_EQ(seen.flags, 0x14);
}

}  // namespace
}  // namespace ProcessHelper::Process
