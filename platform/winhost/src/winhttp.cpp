/*
 * Emulates the WinHTTP proxy calls. Session handles are numbered handle objects, proxy answers
 * come from profile keys set by SetAutoProxyAnswer, and each user's Internet settings are profile
 * keys under the case-folded user name. Each open, timeout, close and proxy lookup adds a line to
 * a call log table in the current database, which GetWinHttpCallLog reads back in order and
 * ClearWinHttpCallLog empties. The strings handed out are calloc'ed, and GlobalFree releases them.
 */
#include "winhost/winhttp.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "last-error.h"
#include "winhost/database.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/text.h"

namespace winhost {
namespace {

constexpr DWORD kLoginFailure = 12015;
constexpr DWORD kNothingDetected = 12178;

// Shared by all threads; the first WinHttpOpen gets serial 1.
std::atomic<int> session_serial{0};

struct WinHttpSession : HandleObject {
  explicit WinHttpSession(int serial) : serial(serial) {}
  int serial;
};

Database& CallLogDatabase() {
  auto& db = Database::Current();
  db.EnsureSchema("winhttp",
                  "CREATE TABLE IF NOT EXISTS winhttp_calls(seq INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL);");
  return db;
}

void Record(const std::string& call) {
  CallLogDatabase().Prepare("INSERT INTO winhttp_calls(call) VALUES(?)").Bind(1, call).Run();
}

std::string SettingKey(const std::wstring& user, const char* name) {
  // Example: name "proxy" gives "inet.<folded user>.proxy", so user names that differ only in
  // letter case share their settings.
  return "inet." + ToUtf8(FoldCase(user)) + "." + name;
}

const char* ModeName(AutoProxyMode mode) { return mode == AutoProxyMode::kScript ? "script" : "auto_detect"; }

// A GlobalAlloc'ed copy of a text; null for an empty one, as Windows leaves unset settings.
wchar_t* GlobalText(const std::wstring& text) {
  if (text.empty()) return nullptr;
  // calloc zero-fills, so the extra element ends the copy; a failed allocation returns null, the
  // same as an empty text.
  auto* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
  if (copy) std::memcpy(copy, text.c_str(), text.size() * sizeof(wchar_t));
  return copy;
}

std::shared_ptr<WinHttpSession> LookupSession(HINTERNET handle) {
  return LookupHandleAs<WinHttpSession>(static_cast<HANDLE>(handle));
}

struct ProxyAnswer {
  DWORD error = 0;  // 0: success with the fields below
  // DIRECT answers and a numeric answer of 0 keep this default.
  DWORD access_type = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxy;
};

ProxyAnswer ParseAnswer(std::string text, bool auto_logon) {
  // Answer grammar: an optional "LOGIN " prefix that needs auto logon, then "DIRECT", "PROXY
  // <server>" or a decimal error code; any other text means nothing was detected. Example: "LOGIN
  // PROXY p:8080" with auto logon gives the named proxy "p:8080", and without it kLoginFailure.
  constexpr std::string_view kLogin = "LOGIN ";
  if (text.rfind(kLogin, 0) == 0) {
    if (!auto_logon) return {kLoginFailure};
    text.erase(0, kLogin.size());
  }
  if (text == "DIRECT") return {};
  if (text.rfind("PROXY ", 0) == 0) return {0, WINHTTP_ACCESS_TYPE_NAMED_PROXY, FromUtf8(text.substr(6))};
  try {
    // std::stoul reads only the leading digits, so "12002x" still gives 12002; "0" gives error 0,
    // which counts as success with no proxy.
    return {static_cast<DWORD>(std::stoul(text))};
  } catch (const std::exception&) {
    return {kNothingDetected};
  }
}

}  // namespace

BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config) {
  if (!config) return Fail(ERROR_INVALID_PARAMETER);
  if (auto code = TakeFault("WinHttpGetIEProxyConfigForCurrentUser")) return Fail(static_cast<DWORD>(*code));
  // Settings belong to the user that GetThreadUserName returns; an empty text comes back null, and
  // the caller frees each non-null string with GlobalFree.
  const auto settings = GetInternetSettings(GetThreadUserName());
  config->fAutoDetect = settings.auto_detect ? TRUE : FALSE;
  config->lpszAutoConfigUrl = GlobalText(settings.auto_config_url);
  config->lpszProxy = GlobalText(settings.proxy);
  config->lpszProxyBypass = GlobalText(settings.bypass);
  return TRUE;
}

HINTERNET WinHttpOpen(const wchar_t*, DWORD, const wchar_t*, const wchar_t*, DWORD) {
  if (auto code = TakeFault("WinHttpOpen")) {
    SetLastError(static_cast<DWORD>(*code));
    return nullptr;
  }
  // Log lines name each session by its serial, which follows creation order.
  const int serial = ++session_serial;
  Record("WinHttpOpen #" + std::to_string(serial));
  return RegisterHandle(std::make_shared<WinHttpSession>(serial));
}

BOOL WinHttpSetTimeouts(HINTERNET handle, int resolve, int connect, int send, int receive) {
  auto session = LookupSession(handle);
  if (!session) return Fail(ERROR_INVALID_HANDLE);
  Record("WinHttpSetTimeouts #" + std::to_string(session->serial) + " " + std::to_string(resolve) + " " +
         std::to_string(connect) + " " + std::to_string(send) + " " + std::to_string(receive));
  return TRUE;
}

BOOL WinHttpCloseHandle(HINTERNET handle) {
  auto session = LookupSession(handle);
  if (!session) return Fail(ERROR_INVALID_HANDLE);
  Record("WinHttpCloseHandle #" + std::to_string(session->serial));
  // Only session handles are accepted here; the log line is written before the handle is closed.
  return CloseHandle(static_cast<HANDLE>(handle));
}

BOOL WinHttpGetProxyForUrl(HINTERNET handle, const wchar_t* url, WINHTTP_AUTOPROXY_OPTIONS* options,
                           WINHTTP_PROXY_INFO* info) {
  auto session = LookupSession(handle);
  if (!session) return Fail(ERROR_INVALID_HANDLE);
  if (!url || !options || !info) return Fail(ERROR_INVALID_PARAMETER);
  AutoProxyMode mode;
  // When both flags are set, the configuration URL wins and the mode is script.
  if (options->dwFlags & WINHTTP_AUTOPROXY_CONFIG_URL) {
    mode = AutoProxyMode::kScript;
  } else if (options->dwFlags & WINHTTP_AUTOPROXY_AUTO_DETECT) {
    mode = AutoProxyMode::kAutoDetect;
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  ProxyAnswer answer;
  // A forced fault is logged like a stored error answer, whereas the handle and parameter errors
  // above leave no log line.
  if (auto code = TakeFault("WinHttpGetProxyForUrl", ModeName(mode))) {
    answer.error = static_cast<DWORD>(*code);
  } else {
    auto text = GetProfileValue(std::string("winhttp.answer.") + ModeName(mode));
    // With no stored answer for the mode, the lookup reports kNothingDetected.
    answer = text ? ParseAnswer(*text, options->fAutoLogonIfChallenged != FALSE) : ProxyAnswer{kNothingDetected};
  }
  // Example log line: "WinHttpGetProxyForUrl #1 script logon=0 -> DIRECT".
  Record("WinHttpGetProxyForUrl #" + std::to_string(session->serial) + " " + ModeName(mode) +
         " logon=" + (options->fAutoLogonIfChallenged ? "1" : "0") + " -> " +
         (answer.error ? std::to_string(answer.error) : ToUtf8(answer.proxy.empty() ? L"DIRECT" : answer.proxy)));
  if (answer.error) return Fail(answer.error);
  info->dwAccessType = answer.access_type;
  info->lpszProxy = GlobalText(answer.proxy);
  // The bypass list is always left null.
  info->lpszProxyBypass = nullptr;
  return TRUE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  // Returns null, the value Windows gives when GlobalFree succeeds; the memory must come from
  // malloc or calloc, as GlobalText's does.
  std::free(memory);
  return nullptr;
}

InternetSettings GetInternetSettings(const std::wstring& user) {
  auto text = [&](const char* name) { return FromUtf8(GetProfileValue(SettingKey(user, name)).value_or("")); };
  // auto_detect is true only for the stored text "1"; missing keys read as false or empty text.
  return {GetProfileValue(SettingKey(user, "auto_detect")).value_or("") == "1", text("auto_config_url"),
          text("proxy"), text("bypass")};
}

void SetInternetSettings(const std::wstring& user, const InternetSettings& settings) {
  SetProfileValue(SettingKey(user, "auto_detect"), settings.auto_detect ? "1" : "0");
  SetProfileValue(SettingKey(user, "auto_config_url"), ToUtf8(settings.auto_config_url));
  SetProfileValue(SettingKey(user, "proxy"), ToUtf8(settings.proxy));
  SetProfileValue(SettingKey(user, "bypass"), ToUtf8(settings.bypass));
}

void SetAutoProxyAnswer(AutoProxyMode mode, const std::string& answer) {
  const std::string key = std::string("winhttp.answer.") + ModeName(mode);
  // An empty answer removes the key, so later lookups in that mode report nothing detected.
  if (answer.empty()) {
    Database::Current().Prepare("DELETE FROM profile WHERE key = ?").Bind(1, key).Run();
  } else {
    SetProfileValue(key, answer);
  }
}

std::vector<std::string> GetWinHttpCallLog() {
  std::vector<std::string> calls;
  auto st = CallLogDatabase().Prepare("SELECT call FROM winhttp_calls ORDER BY seq");
  while (st.Step()) calls.push_back(st.Text(0));
  return calls;
}

void ClearWinHttpCallLog() { CallLogDatabase().Exec("DELETE FROM winhttp_calls"); }

}  // namespace winhost
