/*
 * Covers InternetCanonicalizeUrlW in browser mode and ShellExecuteExW. Executables are started
 * directly, while anything else is handed to an opener command read from the profile. The
 * ShellExecution fixture installs a test program that records each run, and Received reads back
 * the arguments of its first run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/profile.h"
#include "winhost/shell.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-program.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

// Returns the canonical URL, or "error N" if the call fails. `length` goes in as the buffer's
// capacity and comes back as the number of characters written, not counting the NUL.
std::wstring Canonical(const std::wstring& url, DWORD size = 2084) {
  std::vector<wchar_t> buffer(size);
  DWORD length = size;
  if (!InternetCanonicalizeUrlW(url.c_str(), buffer.data(), &length, ICU_BROWSER_MODE)) {
    return L"error " + std::to_wstring(GetLastError());
  }
  return std::wstring(buffer.data(), length);
}

TEST(Shell, CanonicalizesUrlsInBrowserMode) {
  testing::ScopedHostRoot root;
  struct Case {
    std::wstring url;
    std::wstring expected;
  };
  // In the path, spaces and quotes are escaped and non-ASCII text becomes percent-encoded UTF-8.
  // Query and fragment are left untouched, existing escapes are not doubled, dot segments are
  // removed, and a bare host gains "/".
  const Case cases[] = {
      {L"https://example.com/a b/c", L"https://example.com/a%20b/c"},
      {L"https://example.com", L"https://example.com/"},
      {L"http://example.com/a/./b/../c", L"http://example.com/a/c"},
      {L"https://example.com/p?q=a b&x=<y>#frag ment", L"https://example.com/p?q=a b&x=<y>#frag ment"},
      {L"https://example.com/\u00fc\"x", L"https://example.com/%C3%BC%22x"},
      {L"https://example.com/already%20escaped", L"https://example.com/already%20escaped"},
      {L"no url at all", L"error 12005"},
      {L"https:///path", L"error 12005"},
  };
  for (const auto& c : cases) EXPECT_EQ(Canonical(c.url), c.expected) << ToUtf8(c.url);

  // Too small a buffer: 122 and the size it needs.
  DWORD length = 5;
  wchar_t small[5];
  EXPECT_FALSE(InternetCanonicalizeUrlW(L"https://example.com/", small, &length, ICU_BROWSER_MODE));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 21u);
}

class ShellExecution : public ::testing::Test {
 protected:
  // The arguments the program's first run received, once it has started.
  std::vector<std::string> Received() {
    auto runs = testing::WaitForTestProgramRuns("Gearwise.exe");
    // The "(no run)" placeholder makes a failed comparison show plainly that the program never
    // started.
    return runs.empty() ? std::vector<std::string>{"(no run)"} : runs[0].arguments;
  }
  // file and parameters are kept in members so the pointers placed in the struct stay valid after
  // return. A later call to Info replaces the text an earlier struct points at.
  SHELLEXECUTEINFOW Info(const wchar_t* verb, const std::wstring& file, const std::wstring& parameters) {
    file_ = file;
    parameters_ = parameters;
    SHELLEXECUTEINFOW info;
    info.cbSize = sizeof info;
    info.lpVerb = verb;
    info.lpFile = file_.c_str();
    info.lpParameters = parameters_.c_str();
    info.lpDirectory = L"";
    info.nShow = 1;
    return info;
  }

  testing::ScopedHostRoot root_;
  // Initialised after root_ because it is declared after it, so the program is installed inside
  // the test's root.
  fs::path program_ = testing::InstallTestProgram(root_.path() / "Program Files" / "Quenmark" / "Gearwise.exe");
  std::wstring file_, parameters_;
};

TEST_F(ShellExecution, ProgramsStartWithTheirParametersAndGiveAHandle) {
  // The quotes keep "a b" as one argument.
  auto info = Info(L"open", FromPath(program_), L"\"a b\" c");
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  EXPECT_EQ(Received(), (std::vector<std::string>{"a b", "c"}));
}

TEST_F(ShellExecution, AnythingElseGoesToTheOpenerAsOneArgument) {
  // The shell metacharacters check that the address reaches the opener unchanged as a single
  // argument and is not interpreted.
  auto address = L"https://example.com/?a=1&b=$(touch x)|y z";
  auto info = Info(L"open", address, L"");
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);  // no opener yet

  SetProfileValue(kOpenerProfileKey, "\"" + program_.string() + "\"");
  info = Info(L"open", address, L"");
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  // A launch through the opener gives no process handle, even though SEE_MASK_NOCLOSEPROCESS was
  // asked for.
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_EQ(Received(), std::vector<std::string>{ToUtf8(address)});

  // Only the "open" verb uses the opener; "edit" finds no association.
  info = Info(L"edit", address, L"");
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
}

}  // namespace
}  // namespace winhost
