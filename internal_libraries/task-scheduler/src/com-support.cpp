/*
 * Shared helpers for the task scheduler operations. They check HRESULTs by logging and throwing,
 * create and connect the scheduler service, open its root folder, find the local name of the
 * built-in Users group, and turn OLE dates into seconds since 1970. GetRootTaskFolder takes the
 * service that GetTaskService has already connected.
 */
#include <ctime>
#include <system_error>

#include "logging/logging.h"
#include "task-scheduler/task-scheduler.h"
#include "winhost/sid-lookup.h"

namespace TaskSchedulerWrapper {

void CheckComError(winhost::HRESULT result, const std::string& message) {
  // Every non-negative HRESULT is a success, S_FALSE included.
  if (result >= 0) return;
  LOG_ERROR("{}. hres={:08X}", message, static_cast<std::uint32_t>(result));
  // The HRESULT becomes the error code of the thrown system_error.
  throw std::system_error(result, winhost::system_category(), message);
}

winhost::ComPtr<winhost::ITaskService> GetTaskService() {
  LOG_DEBUG("creating task scheduler");
  winhost::ComPtr<winhost::ITaskService> service;
  CheckComError(winhost::CoCreateInstance(winhost::CLSID_TaskScheduler, nullptr, winhost::CLSCTX_INPROC_SERVER,
                                          winhost::ITaskService::kIid, service.PutVoid()),
                "failed to create TaskScheduler instance");
  LOG_DEBUG("connecting to task scheduler");
  CheckComError(service->Connect({}, {}, {}, {}), "failed to connect to TaskScheduler");
  return service;
}

winhost::ComPtr<winhost::ITaskFolder> GetRootTaskFolder(winhost::ITaskService* service) {
  LOG_DEBUG("creating task scheduler folder");
  winhost::ComPtr<winhost::ITaskFolder> folder;
  winhost::ComBstr root(L"\\");
  CheckComError(service->GetFolder(root.Get(), folder.Put()), "failed to get TaskScheduler folder");
  return folder;
}

std::wstring GetUsersGroupName() {
  const std::wstring fallback = L"BUILTIN\\Users";
  winhost::PSID sid = nullptr;
  // S-1-5-32-545 is the well-known SID of the built-in Users group, so the lookup gives its name
  // in the system's language.
  if (!winhost::ConvertStringSidToSidW(L"S-1-5-32-545", &sid)) return fallback;
  std::wstring result;
  winhost::DWORD name_length = 0;
  winhost::DWORD domain_length = 0;
  winhost::SID_NAME_USE use{};
  // This call only measures the two buffers: it fails and sets both lengths, NUL included.
  winhost::LookupAccountSidW(nullptr, sid, nullptr, &name_length, nullptr, &domain_length, &use);
  if (name_length != 0 && domain_length != 0) {
    std::wstring name(name_length, L'\0');
    std::wstring domain(domain_length, L'\0');
    if (winhost::LookupAccountSidW(nullptr, sid, name.data(), &name_length, domain.data(), &domain_length, &use)) {
      // c_str() stops at the first NUL, which drops the terminator the buffers keep.
      result = std::wstring(domain.c_str()) + L"\\" + name.c_str();
    }
  }
  // The SID was allocated by the conversion and is freed on every path after it.
  winhost::LocalFree(sid);
  // Empty parts would join into a bare backslash, which is treated the same as a failed lookup.
  return result.empty() || result == L"\\" ? fallback : result;
}

std::optional<std::int64_t> DateToTime(double date) {
  // A date of 0 stands for no date.
  if (date == 0) return std::nullopt;
  winhost::SYSTEMTIME fields;
  if (!winhost::VariantTimeToSystemTime(date, &fields)) return std::nullopt;
  std::tm local{};
  local.tm_year = fields.wYear - 1900;
  local.tm_mon = fields.wMonth - 1;
  local.tm_mday = fields.wDay;
  local.tm_hour = fields.wHour;
  local.tm_min = fields.wMinute;
  local.tm_sec = fields.wSecond;
  local.tm_isdst = 0;  // the fields count as local standard time
  // mktime reads the fields as local time and converts them to seconds since 1970.
  return static_cast<std::int64_t>(std::mktime(&local));
}

}  // namespace TaskSchedulerWrapper
