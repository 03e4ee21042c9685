/*
 * Reads the computer and user names through a size-then-fill protocol, and answers whether the
 * process runs under WOW64. NameFiller turns a Windows name call, which returns a BOOL and sets
 * the last error, into the filler that GetApiString drives. IsWow64 looks up its function at run
 * time and answers false at any failed step.
 */
#include "system_helper/system-info.h"

#include "winhost/errors.h"
#include "winhost/resources.h"
#include "winhost/system-info.h"

namespace SystemHelper::SystemInfo {
namespace {

// Adapts a Windows name call to the GetApiString protocol.
template <typename Call>
ApiStringFiller NameFiller(Call call, winhost::DWORD too_small) {
  return [call, too_small](wchar_t* buffer, winhost::DWORD* size) -> winhost::DWORD {
    if (call(buffer, size)) return 0;
    // Only the call's own too-small error passes the reported size on. Any other failure reads as
    // 0, so GetApiString returns an empty text.
    return winhost::GetLastError() == too_small ? *size : 0;
  };
}

}  // namespace

std::wstring GetApiString(const ApiStringFiller& fill) {
  std::wstring text;
  winhost::DWORD size = 0;
  const winhost::DWORD needed = fill(nullptr, &size);
  if (needed > 0) {
    // The reported size already counts the NUL, so one more is added. For "PC1" the size call
    // reports 4, giving a 5-character text that ends in two NULs.
    text.assign(needed + 1, L'\0');
    size = needed;
    // The result of the second call is ignored; if it fails, the text stays all NULs at that
    // length.
    fill(text.data(), &size);
  }
  return text;
}

std::wstring GetPcName() {
  return GetApiString(NameFiller(winhost::GetComputerNameW, winhost::ERROR_BUFFER_OVERFLOW));
}

std::wstring GetPcUserName() {
  return GetApiString(NameFiller(winhost::GetUserNameW, winhost::ERROR_INSUFFICIENT_BUFFER));
}

bool IsWow64() {
  using IsWow64ProcessFn = winhost::BOOL (*)(winhost::HANDLE, winhost::BOOL*);
  auto kernel32 = winhost::GetModuleHandleW(L"kernel32");
  if (!kernel32) return false;
  // The function is looked up rather than linked, so a kernel32 without this export gives false.
  auto function = reinterpret_cast<IsWow64ProcessFn>(winhost::GetProcAddress(kernel32, "IsWow64Process"));
  if (!function) return false;
  winhost::BOOL wow64 = winhost::FALSE;
  if (!function(winhost::GetCurrentProcess(), &wow64)) return false;
  return wow64 != winhost::FALSE;
}

}  // namespace SystemHelper::SystemInfo
