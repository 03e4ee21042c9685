/*
 * Reads the icon image from the program instance's resources and hands it to the engine as both
 * window icons.
 */
#include "window-icon.h"

#include "program-instance.h"
#include "sciter/api.h"
#include "winhost/resources.h"

std::span<const std::uint8_t> LoadProgramIcon() {
  const winhost::HMODULE module = GetProgramInstance();
  const winhost::HRSRC found = winhost::FindResourceW(module, kProgramIconId, winhost::RT_ICON);
  // The span refers to the resource's data in the module; nothing is copied.
  if (!found) return {};
  const void* data = winhost::LockResource(winhost::LoadResource(module, found));
  const auto size = winhost::SizeofResource(module, found);
  if (!data || !size) return {};
  return {static_cast<const std::uint8_t*>(data), size};
}

void SendSetIcon(HWINDOW window, std::span<const std::uint8_t> icon) {
  // The size is narrowed to the 32-bit count that the engine call takes.
  const auto size = static_cast<std::uint32_t>(icon.size());
  sciter::api()->SciterSetWindowIcon(window, ENGINE_ICON_SMALL, icon.data(), size);
  sciter::api()->SciterSetWindowIcon(window, ENGINE_ICON_BIG, icon.data(), size);
}
