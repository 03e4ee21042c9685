/*
 * Ends a process by id: opens it with terminate rights, returns false if that fails, and true only
 * when termination returns 1.
 */
#include "process_helper/process.h"
#include "process_helper/unique-handle.h"
#include "winhost/process.h"

namespace ProcessHelper::Process {

bool Terminate(std::uint32_t process_id, std::uint32_t exit_code) {
  UniqueHandle process(winhost::OpenProcess(winhost::PROCESS_TERMINATE, winhost::FALSE, process_id));
  if (!process.IsValid()) return false;
  return winhost::TerminateProcess(process.Get(), exit_code) == 1;
}

}  // namespace ProcessHelper::Process
