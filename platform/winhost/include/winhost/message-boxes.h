#pragma once
// Message boxes of the simulated desktop. An open box is a row of the host database (text,
// caption, type, owning process), so a test or the host tool sees it and answers it from another
// thread or process; the call that shows it waits for that answer, as on Windows it waits for the
// person. A box dies with its owner.
#include <cstdint>
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost {

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;

// Shows the box and blocks until it is answered (closing an OK box answers OK); returns the
// button (IDOK). The host has the OK button only: another button set gives 0 + 87. `owner` is
// null or a live window, else 0 + 1400. Fault "MessageBoxW", target the caption: 0 with the rule's
// code and nothing shown.
int MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// The open boxes, oldest first (for tests and `winhost show`).
struct HostMessageBox {
  std::int64_t id = 0;
  DWORD owner_pid = 0;
  std::wstring text;
  std::wstring caption;
  UINT type = 0;
};
std::vector<HostMessageBox> GetHostMessageBoxes();

// Answers an open box as a click on `button` would. FALSE + 1400 when no box with that id is
// open, FALSE + 87 for a button the box lacks.
BOOL AnswerHostMessageBox(std::int64_t id, int button);

}  // namespace winhost
