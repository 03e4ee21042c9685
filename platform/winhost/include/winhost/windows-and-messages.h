#pragma once
// Top-level windows and posted messages of the simulated desktop. A window is a row of the host
// database (handle, owning process, title, icon, shown or hidden, queue of posted messages), so
// a message posted by one process reaches a window of another, as on Windows. A window dies
// with its owner: every call treats a window whose process has ended as gone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT PM_NOREMOVE = 0x0;
constexpr UINT PM_REMOVE = 0x1;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// The handle as the number a program stores in a file, and back.
std::int64_t WindowHandleValue(HWND window);
HWND WindowHandleFromValue(std::int64_t value);

// Creates a hidden top-level window owned by the calling process (our stand-in for the window
// class registration and CreateWindowExW). Handles are never reused on a root. Null with the
// code on fault "CreateWindowExW".
HWND CreateHostWindow(const std::wstring& title);

// The window exists and its owner is alive.
BOOL IsWindow(HWND window);

// Only the owner may change or destroy its window: FALSE + 5 for another process's window,
// FALSE + 1400 for an unknown or dead one. Destroying drops the queue.
BOOL SetWindowTextW(HWND window, const wchar_t* title);
// Our stand-in of LoadIconW + WM_SETICON: the icon is the resource number of the executable's icon.
BOOL SetWindowIcon(HWND window, int icon_resource);
// SW_HIDE hides, any other command shows. Returns TRUE when the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL DestroyWindow(HWND window);

// Queues the message for the window's owner and returns at once. FALSE + 1400 for a handle
// that names no window or a window whose owner has ended. Fault "PostMessageW", target the
// handle's number.
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The oldest queued message of the calling process's windows (`window` null: any of them;
// else that one) whose number lies in [filter_min, filter_max] (both 0: any). PM_REMOVE takes it
// off the queue. FALSE when none is waiting.
BOOL PeekMessageW(MSG* message, HWND window, UINT filter_min, UINT filter_max, UINT remove);
// Polls PeekMessageW(PM_REMOVE) until a message comes or the time is up (FALSE).
BOOL WaitForWindowMessage(MSG* message, HWND window, DWORD milliseconds);

// What the desktop shows: the live windows, oldest first (for tests and `winhost show`).
struct HostWindow {
  HWND handle = nullptr;
  DWORD owner_pid = 0;
  std::wstring title;
  std::optional<int> icon;
  bool visible = false;
  std::size_t queued_messages = 0;
};
std::vector<HostWindow> GetHostWindows();

}  // namespace winhost
