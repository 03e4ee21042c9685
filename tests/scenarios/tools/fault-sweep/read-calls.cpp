/*
 * Decides whether a recorded host call is a read of the machine and, if so, which access-denied
 * code answers it in the call's own family: Win32, NT status or COM. An open counts only when its
 * recorded disposition is "open what exists". Other calls count by their operation name, matched
 * exactly against fixed sets or by a prefix. Anything else gets no denial. MayNeverAnswer picks
 * out ShellExecute, which is also one of the COM reads.
 */
#include "read-calls.h"

#include <set>
#include <string>

#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/file-io.h"

namespace FaultSweep {
namespace {

// There is one access-denied code per family, each widened to the std::int64_t that ReadDenial
// returns.
constexpr std::int64_t kWin32 = winhost::ERROR_ACCESS_DENIED;
constexpr std::int64_t kNt = static_cast<std::int64_t>(winhost::STATUS_ACCESS_DENIED);
constexpr std::int64_t kCom = static_cast<std::int64_t>(winhost::E_ACCESSDENIED);

// An open of what exists, whatever rights it asks for: the walker opens each folder on its way
// with every right, and a refused open is a read that failed, not a change.
std::optional<std::int64_t> OpenOfWhatExists(const winhost::CallDetail& detail, std::uint32_t open_existing,
                                             std::int64_t code) {
  // An open with no recorded disposition, or with one that may create or overwrite, could be a
  // write, so it gets no denial.
  if (detail.disposition && *detail.disposition == open_existing) return code;
  return std::nullopt;
}

// rfind from position 0 can only match at the start, so this is a prefix test:
// "GetFileInformationByHandleEx:" followed by anything passes.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

}  // namespace

std::optional<std::int64_t> ReadDenial(const winhost::RecordedCall& call) {
  const std::string& op = call.operation;
  // NtCreateFile is compared with FILE_OPEN and answers with the NT status; CreateFileW is
  // compared with OPEN_EXISTING and answers with Win32 5.
  if (op == "NtCreateFile") return OpenOfWhatExists(call.detail, winhost::FILE_OPEN, kNt);
  if (op == "CreateFileW") return OpenOfWhatExists(call.detail, winhost::OPEN_EXISTING, kWin32);
  // A directory listing only reads, so it is a read whatever its arguments.
  if (op == "NtQueryDirectoryFile") return kNt;
  static const std::set<std::string> win32_reads = {"ReadFile",
                                                    "FindFirstFileW",
                                                    "GetFileAttributesW",
                                                    "GetFileTime",
                                                    "GetFileSizeEx",
                                                    "GetFinalPathNameByHandleW",
                                                    "GetNamedSecurityInfoW",
                                                    "GetSecurityInfo",
                                                    "LookupAccountSidW",
                                                    "RegOpenKeyExW",
                                                    "RegQueryValueExW",
                                                    "RegGetValueW",
                                                    "RegQueryInfoKeyW",
                                                    "RegEnumValueW",
                                                    "RegEnumKeyExW",
                                                    "RegOpenUserClassesRoot",
                                                    "RegOpenCurrentUser",
                                                    "MsiEnumRelatedProductsW",
                                                    "MsiGetProductInfoW",
                                                    "OpenSCManagerW",
                                                    "OpenServiceW",
                                                    "QueryServiceStatusEx"};
  // GetFileInformationByHandleEx is recorded with a colon and more text after its name, and every
  // such form counts as a Win32 read.
  if (win32_reads.count(op) || StartsWith(op, "GetFileInformationByHandleEx:")) return kWin32;
  // The task scheduler's look-ups, a link's load, and the desktop shell's answers on the way to
  // its start of a program.
  static const std::set<std::string> com_reads = {"ITaskService::GetFolder", "ITaskFolder::GetTask",
                                                  "IPersistFile::Load",      "FindWindowSW",
                                                  "QueryService",            "QueryActiveShellView",
                                                  "GetItemObject",           "get_Application",
                                                  "ShellExecute"};
  // Every operation that starts with "IRegisteredTask::get_" answers E_ACCESSDENIED, like the
  // listed COM names; any operation left over reaches the end and gets no denial.
  if (com_reads.count(op) || StartsWith(op, "IRegisteredTask::get_")) return kCom;
  return std::nullopt;
}

// Only ShellExecute is matched here, so it can be both a COM read to fail and a call that waits on
// the desktop shell.
bool MayNeverAnswer(const winhost::RecordedCall& call) { return call.operation == "ShellExecute"; }

}  // namespace FaultSweep
