#include "read-calls.h"

#include <set>
#include <string>

#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/file-io.h"
#include "winhost/registry.h"

namespace FaultSweep {
namespace {

// Rights that change what is opened: data, attributes, extended attributes, children, the entry's
// deletion, its security.
constexpr std::uint32_t kFileWrites = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 |
                                      winhost::GENERIC_WRITE | 0x10000000;
constexpr std::uint32_t kKeyWrites = winhost::KEY_SET_VALUE | winhost::KEY_CREATE_SUB_KEY | 0x20 | 0x10000 |
                                     0x40000 | 0x80000 | winhost::GENERIC_WRITE | 0x10000000;

constexpr std::int64_t kWin32 = winhost::ERROR_ACCESS_DENIED;
constexpr std::int64_t kNt = static_cast<std::int64_t>(winhost::STATUS_ACCESS_DENIED);
constexpr std::int64_t kCom = static_cast<std::int64_t>(winhost::E_ACCESSDENIED);

bool Reads(const winhost::CallDetail& detail, std::uint32_t writes, std::uint32_t open_existing) {
  return detail.access && !(*detail.access & writes) && (!detail.disposition || *detail.disposition == open_existing);
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

}  // namespace

std::optional<std::int64_t> ReadDenial(const winhost::RecordedCall& call) {
  const std::string& op = call.operation;
  if (op == "NtCreateFile") return Reads(call.detail, kFileWrites, winhost::FILE_OPEN) ? std::optional(kNt) : std::nullopt;
  if (op == "CreateFileW") return Reads(call.detail, kFileWrites, winhost::OPEN_EXISTING) ? std::optional(kWin32) : std::nullopt;
  if (op == "RegOpenKeyExW") return Reads(call.detail, kKeyWrites, 0) ? std::optional(kWin32) : std::nullopt;
  if (op == "NtQueryDirectoryFile") return kNt;
  static const std::set<std::string> win32_reads = {
      "FindFirstFileW", "GetFileAttributesW", "GetFileTime", "GetFileSizeEx", "GetFinalPathNameByHandleW",
      "GetNamedSecurityInfoW", "GetSecurityInfo", "LookupAccountSidW", "RegQueryValueExW", "RegGetValueW",
      "RegQueryInfoKeyW", "RegEnumValueW", "RegEnumKeyExW", "RegOpenUserClassesRoot", "RegOpenCurrentUser",
      "MsiEnumRelatedProductsW", "MsiGetProductInfoW", "OpenSCManagerW", "OpenServiceW", "QueryServiceStatusEx"};
  if (win32_reads.count(op) || StartsWith(op, "GetFileInformationByHandleEx:")) return kWin32;
  // The task scheduler's look-ups and a link's load.
  if (op == "ITaskService::GetFolder" || op == "ITaskFolder::GetTask" || op == "IPersistFile::Load" ||
      (StartsWith(op, "IRegisteredTask::get_"))) {
    return kCom;
  }
  return std::nullopt;
}

}  // namespace FaultSweep
