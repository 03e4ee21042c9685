// Windows of the simulated desktop, as "show" lists them.
#include <iostream>

#include "commands.h"
#include "winhost/text.h"
#include "winhost/windows-and-messages.h"

namespace winhost::tool {
namespace {

// Prints nothing, not even the heading, when there are no windows. Otherwise it prints one
// tab-separated line per window: handle, owner pid, shown or hidden, icon or "-" when absent, and
// the quoted title.
const ShowSectionRegistration window_section(45, [] {
  auto windows = GetHostWindows();
  if (windows.empty()) return;
  std::cout << "== windows\n";
  for (const auto& window : windows) {
    std::cout << "  " << WindowHandleValue(window.handle) << "\tpid " << window.owner_pid << "\t"
              << (window.visible ? "shown" : "hidden") << "\ticon "
              << (window.icon ? std::to_string(*window.icon) : std::string("-")) << "\t\"" << ToUtf8(window.title)
              << "\"";
    // The queued-message count is added only when it is nonzero.
    if (window.queued_messages) std::cout << "\t" << window.queued_messages << " queued";
    std::cout << "\n";
  }
});

// Unlike the text listing, this always includes queued_messages and writes a missing icon as JSON
// null.
const JsonSectionRegistration window_json("windows", [] {
  nlohmann::json windows = nlohmann::json::array();
  for (const auto& window : GetHostWindows()) {
    windows.push_back({{"handle", WindowHandleValue(window.handle)},
                       {"pid", window.owner_pid},
                       {"title", ToUtf8(window.title)},
                       {"icon", window.icon ? nlohmann::json(*window.icon) : nlohmann::json()},
                       {"visible", window.visible},
                       {"queued_messages", window.queued_messages}});
  }
  return windows;
});

}  // namespace
}  // namespace winhost::tool
