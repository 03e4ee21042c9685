#pragma once
// The program's icon (resource 100) on an engine window: our LoadIconW and WM_SETICON.
#include <cstdint>
#include <span>

#include "page-engine/engine-api.h"

inline constexpr int kProgramIconId = 100;

// The icon's image; empty, with the host's last error set, when the program has none.
std::span<const std::uint8_t> LoadProgramIcon();

// Gives the window the icon as its small and then its big icon.
void SendSetIcon(HWINDOW window, std::span<const std::uint8_t> icon);
