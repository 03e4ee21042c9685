/*
 * Tests splitting and joining of Windows command lines. It covers a table of quote and backslash
 * cases, a round trip of hard arguments through JoinCommandLine, and agreement with Python's
 * list2cmdline run in a separate process.
 */
#include <gtest/gtest.h>

#include "winhost/command-line.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {

struct SplitCase {
  std::wstring text;
  std::vector<std::wstring> tokens;
};

TEST(CommandLine, SplitsByTheWindowsRule) {
  // Backslashes matter only before a quote: 2n of them give n backslashes and the quote toggles,
  // 2n+1 give n and a literal quote. A quote pair makes an empty token, and an unclosed quote runs
  // to the end of the text.
  const SplitCase cases[] = {
      {L"", {}},
      {L"   \t ", {}},
      {L"a b  c", {L"a", L"b", L"c"}},
      {L"\"a b\" c", {L"a b", L"c"}},
      {L"a\\\\\"b c\" d", {L"a\\b c", L"d"}},    // 2 backslashes + quote: one backslash, quote toggles
      {L"a\\\"b", {L"a\"b"}},                    // 1 backslash + quote: literal quote
      {L"a\\\\\\\"b", {L"a\\\"b"}},              // 3 backslashes + quote
      {L"C:\\dir\\ x", {L"C:\\dir\\", L"x"}},    // backslashes before other characters stay
      {L"\"\" x", {L"", L"x"}},
      {L"x \"\"", {L"x", L""}},
      {L"x \"open", {L"x", L"open"}},
      {L"trail\\\\", {L"trail\\\\"}},
      {L"--install-dir=\"C:\\My Apps\" --silent", {L"--install-dir=C:\\My Apps", L"--silent"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.text), c.tokens) << ToUtf8(c.text);
  }
}

TEST(CommandLine, QuotingRoundTripsHardArguments) {
  const std::vector<std::wstring> arguments = {
      L"plain", L"", L"with blank", L"tab\there", L"quote\"inside", L"trailing\\", L"trailing blank\\",
      L"\\\\server\\share", L"back\\\\\"quote", L"{\"json\": \"value with blank\"}", L"ünïcødé"};
  // Joining must quote empty arguments, blanks, tabs, embedded quotes and trailing backslashes so
  // that splitting returns the same list.
  EXPECT_EQ(SplitCommandLine(JoinCommandLine(arguments)), arguments);
}

// Python's subprocess.list2cmdline implements the same rule independently.
TEST(CommandLine, QuotingAgreesWithPythonList2cmdline) {
  const std::vector<std::string> arguments = {"a b", "c\\\"d", "e\\\\", "f \\\\", "\"", "plain"};
  std::string script = "import subprocess,sys; print(subprocess.list2cmdline(sys.argv[1:]), end='')";
  std::string command = std::string(PYTHON3_EXE) + " -c \"" + script + "\"";
  for (const auto& argument : arguments) {
    std::string escaped;
    for (char c : argument) {
      // Each argument goes to the shell in single quotes; an embedded single quote is written as
      // close quote, escaped quote, reopen.
      if (c == '\'') escaped += "'\\''";
      else escaped.push_back(c);
    }
    command += " '" + escaped + "'";
  }
  auto result = testing::RunCommand(command);
  ASSERT_EQ(result.status, 0);
  std::vector<std::wstring> expected;
  for (const auto& argument : arguments) expected.push_back(FromUtf8(argument));
  // The line Python joins must split back into the original arguments, and our own join must
  // round-trip them too.
  EXPECT_EQ(SplitCommandLine(FromUtf8(result.output)), expected);
  EXPECT_EQ(SplitCommandLine(JoinCommandLine(expected)), expected);
}

}  // namespace
}  // namespace winhost
