/*
 * Exercises the emulated service control manager. AddService, SetServiceState and FindService seed
 * and inspect entries directly, while the program's view goes through OpenSCManagerW, OpenServiceW
 * and QueryServiceStatusEx. InjectFault makes the next matching call fail, and the host tool seeds
 * entries from a shell command. QueryState folds both outcomes into one number, so that a test can
 * compare a state and an error the same way.
 */
#include <gtest/gtest.h>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/services.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

// The state through the manager as a program reads it, or the last error as a negative number.
long long QueryState(const wchar_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return -static_cast<long long>(GetLastError());
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
  long long result;
  if (!service) {
    result = -static_cast<long long>(GetLastError());
  } else {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    // The buffer is exactly one SERVICE_STATUS_PROCESS. On failure the error code is negated, so
    // ERROR_INVALID_PARAMETER comes back as -87.
    result = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                  &needed)
                 ? status.dwCurrentState
                 : -static_cast<long long>(GetLastError());
    // The service handle is closed before the manager handle it was opened from.
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return result;
}

TEST(Services, StatesByNameWithoutRegardToCase) {
  testing::ScopedHostRoot root;
  AddService(L"Gearwise Service", SERVICE_RUNNING);
  EXPECT_EQ(QueryState(L"gearwise service"), SERVICE_RUNNING);
  EXPECT_TRUE(SetServiceState(L"GEARWISE SERVICE", SERVICE_STOP_PENDING));
  EXPECT_EQ(QueryState(L"Gearwise Service"), SERVICE_STOP_PENDING);
  EXPECT_EQ(QueryState(L"Other"), -static_cast<long long>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_FALSE(SetServiceState(L"Other", SERVICE_RUNNING));

  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE no_rights = OpenServiceW(manager, L"Gearwise Service", DELETE);
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  // The buffer of 36 bytes is full size, so the refusal comes from the handle, which was opened
  // with only DELETE and lacks SERVICE_QUERY_STATUS.
  EXPECT_FALSE(QueryServiceStatusEx(no_rights, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), 36, &needed));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseServiceHandle(no_rights);
  SC_HANDLE query = OpenServiceW(manager, L"Gearwise Service", SERVICE_QUERY_STATUS);
  // Eight bytes is too small. `needed` then reports 36, the size of SERVICE_STATUS_PROCESS.
  EXPECT_FALSE(QueryServiceStatusEx(query, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), 8, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 36u);
  CloseServiceHandle(query);
  CloseServiceHandle(manager);
}

TEST(Services, DeletionWaitsForARunningServiceToStop) {
  testing::ScopedHostRoot root;
  AddService(L"Gearwise Service", SERVICE_RUNNING);
  AddService(L"Stopped", SERVICE_STOPPED);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE running = OpenServiceW(manager, L"Gearwise Service", DELETE);
  // Deleting a running service only marks it for deletion. A second delete is refused, and the
  // entry disappears only when its state is set to stopped.
  EXPECT_TRUE(DeleteService(running));
  EXPECT_TRUE(FindService(L"Gearwise Service")->marked_for_delete);
  EXPECT_FALSE(DeleteService(running));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  SetServiceState(L"Gearwise Service", SERVICE_STOPPED);
  EXPECT_FALSE(FindService(L"Gearwise Service"));

  SC_HANDLE stopped = OpenServiceW(manager, L"Stopped", SERVICE_QUERY_STATUS);
  // Even a stopped service cannot be deleted through a handle that lacks the DELETE right.
  EXPECT_FALSE(DeleteService(stopped));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE deletable = OpenServiceW(manager, L"Stopped", DELETE);
  EXPECT_TRUE(DeleteService(deletable));
  EXPECT_FALSE(FindService(L"Stopped"));
  // Handles to services that are already gone still close successfully. Only the second close of
  // the manager fails.
  for (SC_HANDLE h : {running, stopped, deletable, manager}) EXPECT_TRUE(CloseServiceHandle(h));
  EXPECT_FALSE(CloseServiceHandle(manager));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Services, InjectedFailures) {
  testing::ScopedHostRoot root;
  AddService(L"Gearwise Service", SERVICE_RUNNING);
  // Each fault has a count of 1 and spoils only one call, which is why the fourth query succeeds.
  InjectFault({"OpenSCManagerW", std::nullopt, ERROR_ACCESS_DENIED, 1});
  // -5 is ERROR_ACCESS_DENIED, negated by QueryState.
  EXPECT_EQ(QueryState(L"Gearwise Service"), -5);
  // The lower-case name still matches the mixed-case name that QueryState passes.
  InjectFault({"OpenServiceW", "gearwise service", ERROR_ACCESS_DENIED, 1});
  EXPECT_EQ(QueryState(L"Gearwise Service"), -5);
  InjectFault({"QueryServiceStatusEx", std::nullopt, ERROR_INVALID_PARAMETER, 1});
  EXPECT_EQ(QueryState(L"Gearwise Service"), -87);
  EXPECT_EQ(QueryState(L"Gearwise Service"), SERVICE_RUNNING);
}

// The host tool seeds and lists services for whole-program tests.
TEST(Services, HostToolAddsAndLists) {
  testing::ScopedHostRoot root;
  // The root path is quoted for the shell so that spaces in it survive.
  std::string tool = std::string(WINHOST_TOOL) + " --root '" + root.path().string() + "' service ";
  EXPECT_EQ(testing::RunCommand(tool + "add 'Gearwise Service' 4").status, 0);
  EXPECT_EQ(testing::RunCommand(tool + "add Spooler 1").status, 0);
  // State 9 is rejected with exit status 2, and the tool's complaint is sent to /dev/null.
  EXPECT_EQ(testing::RunCommand(tool + "add Bad 9 2>/dev/null").status, 2);
  EXPECT_EQ(QueryState(L"Gearwise Service"), SERVICE_RUNNING);
  // Each line holds the name, the numeric state and the state's word.
  EXPECT_EQ(testing::RunCommand(tool + "list").output, "Gearwise Service 4 running\nSpooler 1 stopped\n");
}

}  // namespace
}  // namespace winhost
