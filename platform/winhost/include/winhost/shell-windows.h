#pragma once
// The desktop shell's automation objects, from the shell windows class to the shell's
// ShellExecute. The whole chain is one host back end: "run this verb as the signed-in desktop
// user". Each step can be made to fail with a fault rule named after its call
// ("CoCreateInstance" target "ShellWindows", "FindWindowSW", "QueryInterface" target the
// interface name, "QueryService", "QueryActiveShellView", "GetItemObject", "get_Application",
// "ShellExecute"; the last may answer a success code such as S_FALSE, then nothing is run).
// ShellExecute answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (or ERROR_PATH_NOT_FOUND) for a
// file named by a path that is not there, as Windows' shell does.
#include "winhost/com.h"

namespace winhost {

extern const CLSID CLSID_ShellWindows;  // {9BA05972-F6A8-11CF-A442-00A0C90A8F39}
constexpr GUID SID_STopLevelBrowser{0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};

constexpr int SWC_DESKTOP = 8;
constexpr int SWFO_NEEDDISPATCH = 1;
constexpr UINT SVGIO_BACKGROUND = 0;

struct IServiceProvider : IUnknown {
  static constexpr IID kIid{0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
  virtual HRESULT QueryService(const GUID& service, const IID& iid, void** object) = 0;

 protected:
  ~IServiceProvider() = default;
};

struct IShellView : IUnknown {
  static constexpr IID kIid{0x000214E3, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT GetItemObject(UINT item, const IID& iid, void** object) = 0;

 protected:
  ~IShellView() = default;
};

struct IShellBrowser : IUnknown {
  static constexpr IID kIid{0x000214E2, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT QueryActiveShellView(IShellView** view) = 0;

 protected:
  ~IShellBrowser() = default;
};

struct IShellWindows : IDispatch {
  static constexpr IID kIid{0x85CB6900, 0x4D95, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
  // S_FALSE (and no object) when no desktop window exists: nobody is signed in at the desktop.
  virtual HRESULT FindWindowSW(VARIANT* location, VARIANT* root, int window_class, LONG* window, int options,
                               IDispatch** dispatch) = 0;

 protected:
  ~IShellWindows() = default;
};

struct IShellFolderViewDual : IDispatch {
  static constexpr IID kIid{0xE7A1AF80, 0x4D96, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
  virtual HRESULT get_Application(IDispatch** application) = 0;

 protected:
  ~IShellFolderViewDual() = default;
};

struct IShellDispatch2 : IDispatch {
  static constexpr IID kIid{0xA4C6892C, 0x3BA9, 0x11D2, {0x9D, 0xEA, 0x00, 0xC0, 0x4F, 0xB1, 0x61, 0x62}};
  // Records the request (GetShellRequests). A program ("open" of an existing ".exe") starts with
  // the arguments as the desktop user's process, with his limited token (not elevated); anything
  // else starts the profile's opener as the desktop user with `file` as one argument, one
  // enclosing pair of quotation marks removed.
  virtual HRESULT ShellExecute(BSTR file, VARIANT arguments, VARIANT directory, VARIANT operation, VARIANT show) = 0;

 protected:
  ~IShellDispatch2() = default;
};

}  // namespace winhost
