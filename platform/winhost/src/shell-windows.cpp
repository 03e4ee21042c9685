/*
 * Provides the chain of COM objects a program walks to reach the desktop's ShellExecute.
 * ShellWindows::FindWindowSW finds the signed-in user's desktop and hands out a DesktopWindow.
 * From there QueryService gives a Browser, then a View, a FolderView and finally a ShellDispatch,
 * each carrying that user's name. ShellExecute records every request in shell_requests before
 * acting. It then starts an .exe itself as that user or hands the file to the opener.
 * GetShellRequests returns the recorded requests in arrival order. Each method first takes any
 * injected fault for its operation.
 */
#include "winhost/shell-windows.h"

#include <filesystem>

#include "com-classes.h"
#include "schema.h"
#include "shell-opener.h"
#include "winhost/faults.h"
#include "winhost/folders.h"
#include "winhost/profile.h"
#include "winhost/shell.h"
#include "winhost/text.h"
#include "winhost/windows-and-messages.h"

namespace winhost {

const CLSID CLSID_ShellWindows{0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};

namespace {

const char* const kShellSchema = R"sql(
    CREATE TABLE IF NOT EXISTS shell_requests(id INTEGER PRIMARY KEY AUTOINCREMENT, verb TEXT NOT NULL,
                                              file TEXT NOT NULL, arguments TEXT NOT NULL, directory TEXT NOT NULL,
                                              show INTEGER NOT NULL, user TEXT NOT NULL);
  )sql";

Database& ShellDatabase() {
  auto& db = HostDatabase();
  db.EnsureSchema("shell", kShellSchema);
  return db;
}

// An injected code is returned as the HRESULT itself; without one the given default is returned.
HRESULT ShellWindowFault(const char* operation, HRESULT otherwise = S_OK) {
  if (auto fault = TakeFault(operation)) return static_cast<HRESULT>(*fault);
  return otherwise;
}

// Variants that are not BSTRs, such as an omitted argument or a number, read as empty. The length
// comes from SysStringLen, so embedded nulls are kept.
std::wstring Text(const VARIANT& value) {
  return value.vt == VT_BSTR && value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal))
                                              : std::wstring();
}

// A file named by its path must be there, as for Windows' shell: ERROR_FILE_NOT_FOUND, or
// ERROR_PATH_NOT_FOUND when its folder is missing too. Addresses and bare names are not paths.
DWORD MissingFileError(const std::wstring& file_name) {
  const std::filesystem::path path(ToUtf8(file_name));
  std::error_code error;
  // Relative names and existing paths pass. "/home/u/missing.txt" gives ERROR_FILE_NOT_FOUND when
  // /home/u exists and ERROR_PATH_NOT_FOUND when it does not.
  if (!path.is_absolute() || std::filesystem::exists(path, error)) return ERROR_SUCCESS;
  return std::filesystem::is_directory(path.parent_path(), error) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

std::wstring WithoutEnclosingQuotes(const std::wstring& text) {
  // Removes only one pair of quotes at both ends: L"\"a" stays as it is, and L"\"\"" becomes
  // empty.
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') return text.substr(1, text.size() - 2);
  return text;
}

class ShellDispatch : public ComObject<IShellDispatch2> {
 public:
  explicit ShellDispatch(std::wstring user) : user_(std::move(user)) {}
  HRESULT ShellExecute(BSTR file, VARIANT arguments, VARIANT directory, VARIANT operation, VARIANT show) override {
    // A fault returns before anything is recorded.
    if (HRESULT fault = ShellWindowFault("ShellExecute"); fault != S_OK) return fault;
    std::wstring target = file ? std::wstring(file, SysStringLen(file)) : std::wstring();
    // Recorded before the file check, so even failing requests show in GetShellRequests. The raw
    // target with its quotes is stored, and show is stored as 0 unless it is VT_I4.
    ShellDatabase()
        .Prepare("INSERT INTO shell_requests(verb, file, arguments, directory, show, user) VALUES(?, ?, ?, ?, ?, ?)")
        .Bind(1, ToUtf8(Text(operation)))
        .Bind(2, ToUtf8(target))
        .Bind(3, ToUtf8(Text(arguments)))
        .Bind(4, ToUtf8(Text(directory)))
        .Bind(5, static_cast<std::int64_t>(show.vt == VT_I4 ? show.lVal : 0))
        .Bind(6, ToUtf8(user_))
        .Run();
    const std::wstring file_name = WithoutEnclosingQuotes(target);
    const std::wstring verb = Text(operation);
    if (const DWORD missing = MissingFileError(file_name); missing != ERROR_SUCCESS) return HRESULT_FROM_WIN32(missing);
    // A program is started by the shell itself, for its user; anything else goes to his opener.
    if ((verb.empty() || EqualsNoCase(verb, L"open")) && IsProgramFile(file_name)) {
      const DWORD error = StartProgramForDesktopUser(file_name, Text(arguments), Text(directory),
                                                     show.vt == VT_I4 ? show.lVal : SW_SHOWNORMAL, user_);
      return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
    }
    DWORD error = StartOpener(file_name, user_);
    // No opener configured: the request is recorded, which is all a test needs.
    if (error == ERROR_SUCCESS || error == ERROR_NO_ASSOCIATION) return S_OK;
    return HRESULT_FROM_WIN32(error);
  }

 private:
  std::wstring user_;
};

class FolderView : public ComObject<IShellFolderViewDual> {
 public:
  explicit FolderView(std::wstring user) : user_(std::move(user)) {}
  HRESULT get_Application(IDispatch** application) override {
    *application = nullptr;
    if (HRESULT fault = ShellWindowFault("get_Application"); fault != S_OK) return fault;
    auto shell = MakeComObject<ShellDispatch>(user_);
    return shell->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(application));
  }

 private:
  std::wstring user_;
};

class View : public ComObject<IShellView> {
 public:
  explicit View(std::wstring user) : user_(std::move(user)) {}
  HRESULT GetItemObject(UINT item, const IID& iid, void** object) override {
    *object = nullptr;
    if (HRESULT fault = ShellWindowFault("GetItemObject"); fault != S_OK) return fault;
    // Only the background item is served; any other item gives E_INVALIDARG.
    if (item != SVGIO_BACKGROUND) return E_INVALIDARG;
    return MakeComObject<FolderView>(user_)->QueryInterface(iid, object);
  }

 private:
  std::wstring user_;
};

class Browser : public ComObject<IShellBrowser> {
 public:
  explicit Browser(std::wstring user) : user_(std::move(user)) {}
  HRESULT QueryActiveShellView(IShellView** view) override {
    *view = nullptr;
    if (HRESULT fault = ShellWindowFault("QueryActiveShellView"); fault != S_OK) return fault;
    return MakeComObject<View>(user_)->QueryInterface(IShellView::kIid, reinterpret_cast<void**>(view));
  }

 private:
  std::wstring user_;
};

class DesktopWindow : public ComObject<IDispatch, IServiceProvider> {
 public:
  explicit DesktopWindow(std::wstring user) : user_(std::move(user)) {}
  HRESULT QueryService(const GUID& service, const IID& iid, void** object) override {
    *object = nullptr;
    if (HRESULT fault = ShellWindowFault("QueryService"); fault != S_OK) return fault;
    // Any service other than the top-level browser gives E_NOINTERFACE.
    if (!(service == SID_STopLevelBrowser)) return E_NOINTERFACE;
    return MakeComObject<Browser>(user_)->QueryInterface(iid, object);
  }

 private:
  std::wstring user_;
};

class ShellWindows : public ComObject<IShellWindows> {
 public:
  HRESULT FindWindowSW(VARIANT* location, VARIANT*, int window_class, LONG* window, int options,
                       IDispatch** dispatch) override {
    if (dispatch) *dispatch = nullptr;
    if (window) *window = 0;
    if (HRESULT fault = ShellWindowFault("FindWindowSW"); fault != S_OK) return fault;
    // Only a desktop query matches: location VT_I4 with CSIDL_DESKTOP and class SWC_DESKTOP.
    // Anything else, or no signed-in user, gives S_FALSE with cleared outputs.
    bool desktop = location && location->vt == VT_I4 && location->lVal == CSIDL_DESKTOP && window_class == SWC_DESKTOP;
    auto user = DesktopUser();
    if (!desktop || !user) return S_FALSE;
    // A fixed nonzero window value reports the desktop as found.
    if (window) *window = 0x10010;
    // Without SWFO_NEEDDISPATCH, or with no dispatch pointer, the call succeeds with only the
    // window value.
    if (!(options & SWFO_NEEDDISPATCH) || !dispatch) return S_OK;
    return MakeComObject<DesktopWindow>(*user)->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(dispatch));
  }

 private:
  // The user signed in at an active session, if any.
  static std::optional<std::wstring> DesktopUser() {
    // Takes the first session in GetSessions order with state 0 and a non-empty user.
    for (const auto& session : GetSessions()) {
      if (session.state == 0 && !session.user.empty()) return session.user;
    }
    return std::nullopt;
  }
};

}  // namespace

void RegisterShellWindowsClass() {
  RegisterComClass(CLSID_ShellWindows, "ShellWindows", [](const IID& iid, void** object) {
    return MakeComObject<ShellWindows>()->QueryInterface(iid, object);
  });
  RegisterInterfaceName(IServiceProvider::kIid, "IServiceProvider");
  RegisterInterfaceName(IShellView::kIid, "IShellView");
  RegisterInterfaceName(IShellBrowser::kIid, "IShellBrowser");
  RegisterInterfaceName(IShellWindows::kIid, "IShellWindows");
  RegisterInterfaceName(IShellFolderViewDual::kIid, "IShellFolderViewDual");
  RegisterInterfaceName(IShellDispatch2::kIid, "IShellDispatch2");
}

std::vector<ShellRequest> GetShellRequests() {
  std::vector<ShellRequest> requests;
  // AUTOINCREMENT ids grow with each insert, so ordering by id gives arrival order.
  auto st = ShellDatabase().Prepare(
      "SELECT verb, file, arguments, directory, show, user FROM shell_requests ORDER BY id");
  while (st.Step()) {
    requests.push_back({FromUtf8(st.Text(0)), FromUtf8(st.Text(1)), FromUtf8(st.Text(2)), FromUtf8(st.Text(3)),
                        static_cast<int>(st.Int(4)), FromUtf8(st.Text(5))});
  }
  return requests;
}

}  // namespace winhost
