#pragma once
// Proxy discovery through WinHTTP: a user's Internet settings and the automatic-proxy answers.
//
// Where the host keeps them (profile keys, `winhost profile KEY VALUE` or `winhost proxy ...`):
// - a user's Internet settings: "inet.<USER>.auto_detect" ("1" on), "inet.<USER>.auto_config_url",
//   "inet.<USER>.proxy", "inet.<USER>.bypass", with <USER> the user name in upper case; a setting
//   that is absent or empty is off;
// - the answer of WinHttpGetProxyForUrl per mode: "winhttp.answer.auto_detect" and
//   "winhttp.answer.script" hold "DIRECT", "PROXY <proxy text>" or a decimal error code; a leading
//   "LOGIN " makes the call fail with 12015 unless automatic log-on is on. Absent: 12178, since
//   the host runs no detection and no script.
// WinHttpOpen, WinHttpSetTimeouts, WinHttpCloseHandle and WinHttpGetProxyForUrl are recorded in
// the host database (GetWinHttpCallLog) so tests see sessions opened, timed and closed.
#include <optional>
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost {

using HINTERNET = void*;

constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
constexpr DWORD WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
constexpr DWORD WINHTTP_ACCESS_TYPE_NAMED_PROXY = 3;
constexpr DWORD WINHTTP_AUTOPROXY_AUTO_DETECT = 0x1;
constexpr DWORD WINHTTP_AUTOPROXY_CONFIG_URL = 0x2;
constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DHCP = 0x1;
constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DNS_A = 0x2;
constexpr DWORD WINHTTP_FLAG_ASYNC = 0x10000000;
inline constexpr const wchar_t* WINHTTP_NO_PROXY_NAME = nullptr;
inline constexpr const wchar_t* WINHTTP_NO_PROXY_BYPASS = nullptr;

struct WINHTTP_CURRENT_USER_IE_PROXY_CONFIG {
  BOOL fAutoDetect;
  wchar_t* lpszAutoConfigUrl;  // texts from GlobalAlloc, null when not set; free with GlobalFree
  wchar_t* lpszProxy;
  wchar_t* lpszProxyBypass;
};

struct WINHTTP_AUTOPROXY_OPTIONS {
  DWORD dwFlags;
  DWORD dwAutoDetectFlags;
  const wchar_t* lpszAutoConfigUrl;
  void* lpvReserved;
  DWORD dwReserved;
  BOOL fAutoLogonIfChallenged;
};

struct WINHTTP_PROXY_INFO {
  DWORD dwAccessType;
  wchar_t* lpszProxy;  // from GlobalAlloc or null
  wchar_t* lpszProxyBypass;
};

// The Internet settings of the calling thread's user. Fault "WinHttpGetIEProxyConfigForCurrentUser".
BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config);

// A new session; null + code on fault "WinHttpOpen".
HINTERNET WinHttpOpen(const wchar_t* agent, DWORD access_type, const wchar_t* proxy, const wchar_t* bypass,
                      DWORD flags);
BOOL WinHttpSetTimeouts(HINTERNET session, int resolve, int connect, int send, int receive);
BOOL WinHttpCloseHandle(HINTERNET handle);

// The proxy for an address from the answer table above: with WINHTTP_AUTOPROXY_CONFIG_URL the
// script's answer, else with WINHTTP_AUTOPROXY_AUTO_DETECT the detection's. 6 for a bad session,
// 87 for neither flag. Fault "WinHttpGetProxyForUrl" (target "auto_detect" or "script").
BOOL WinHttpGetProxyForUrl(HINTERNET session, const wchar_t* url, WINHTTP_AUTOPROXY_OPTIONS* options,
                           WINHTTP_PROXY_INFO* info);

// Frees memory handed out by the calls above; returns null.
HGLOBAL GlobalFree(HGLOBAL memory);

// Settings and answers for tests and the host tool.
struct InternetSettings {
  bool auto_detect = false;
  std::wstring auto_config_url;
  std::wstring proxy;
  std::wstring bypass;
};
InternetSettings GetInternetSettings(const std::wstring& user);
void SetInternetSettings(const std::wstring& user, const InternetSettings& settings);

enum class AutoProxyMode { kAutoDetect, kScript };
// "DIRECT", "PROXY <text>", a decimal code, each optionally after "LOGIN "; empty removes it.
void SetAutoProxyAnswer(AutoProxyMode mode, const std::string& answer);

// Recorded calls, oldest first, as "WinHttpOpen #1", "WinHttpSetTimeouts #1 10000 10000 5000 5000",
// "WinHttpGetProxyForUrl #1 auto_detect logon=0 -> 12178", "WinHttpCloseHandle #1"; #n numbers
// the sessions of the process in order of opening.
std::vector<std::string> GetWinHttpCallLog();
void ClearWinHttpCallLog();

}  // namespace winhost
