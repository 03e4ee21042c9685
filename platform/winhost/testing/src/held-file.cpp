/*
 * Starts the host tool's `hold` on the file through StartProgram and keeps only the process
 * handle, which the destructor terminates, waits on and closes. The constructor polls every 5 ms
 * with an open that shares nothing: a sharing violation means the tool's handle is open.
 */
#include "winhost/testing/held-file.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "winhost/errors.h"
#include "winhost/file-io.h"
#include "winhost/handles.h"
#include "winhost/testing/run-program.h"
#include "winhost/text.h"

namespace winhost::testing {

HeldFile::HeldFile(const std::filesystem::path& file, const HoldingProgram& program) {
  std::wstring arguments = program.user ? L"--as " + *program.user + L" " : L"";
  arguments += L"hold \"" + FromPath(file) + L"\" 600";
  if (program.clear_mark) arguments += L" --clear-mark";
  process_ = StartProgram(WINHOST_TOOL, arguments);
  // Held once an open that shares nothing meets its handle.
  while (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    const auto alone = CreateFileW(FromPath(file), GENERIC_READ, 0, OPEN_EXISTING);
    if (alone == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) return;
    if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A constructor that throws runs no destructor, so the handle is closed here.
  CloseHandle(process_.hProcess);
  throw std::runtime_error("the holding program ended before it held " + file.string());
}

HeldFile::~HeldFile() {
  TerminateProcess(process_.hProcess, 1);
  WaitForSingleObject(process_.hProcess, INFINITE);
  CloseHandle(process_.hProcess);
}

}  // namespace winhost::testing
