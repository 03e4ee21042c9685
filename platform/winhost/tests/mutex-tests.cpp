#include <gtest/gtest.h>

#include <cstdio>
#include <signal.h>
#include <sys/wait.h>

#include "winhost/errors.h"
#include "winhost/handles.h"
#include "winhost/mutex.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

constexpr const wchar_t* kName = L"cf1a3e4f-177b-483e-ac24-7d4eedeb0b5e";

// The mutex lives while any handle is open, not only the first one.
TEST(Mutex, ExistsWhileAnyHandleToItIsOpen) {
  testing::ScopedHostRoot root;
  HANDLE first = CreateMutexW(nullptr, FALSE, kName);
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexW(nullptr, FALSE, kName);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(first);
  HANDLE third = CreateMutexW(nullptr, FALSE, kName);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "the second handle still holds it";
  CloseHandle(second);
  CloseHandle(third);
  HANDLE fourth = CreateMutexW(nullptr, FALSE, kName);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(fourth);
}

// The holder starts a child that outlives it: the mark must end with the holder all the same.
TEST(Mutex, EndsWithItsProcessEvenWhenAChildRunsOn) {
  testing::ScopedHostRoot root;
  std::string command = std::string(WINHOST_TOOL) + " --root '" + root.path().string() +
                        "' hold-mutex cf1a3e4f-177b-483e-ac24-7d4eedeb0b5e 1 --child 30";
  FILE* holder = ::popen(command.c_str(), "r");
  ASSERT_TRUE(holder);
  char line[32] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, holder));
  int child = 0;
  ASSERT_EQ(std::sscanf(line, "child %d", &child), 1);
  ASSERT_TRUE(std::fgets(line, sizeof line, holder));
  ASSERT_STREQ(line, "held\n");

  HANDLE while_held = CreateMutexW(nullptr, FALSE, kName);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(while_held);

  ::pclose(holder);  // waits for the holder only; its child still sleeps
  HANDLE after = CreateMutexW(nullptr, FALSE, kName);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(::kill(child, 0), 0) << "the child should still run";
  CloseHandle(after);
  ::kill(child, SIGKILL);
}

}  // namespace
}  // namespace winhost
