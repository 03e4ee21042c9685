#pragma once
// The kernel's actions, their one table of names and the interface of a runnable action.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace InstallerKernel {

enum class Action : std::int32_t {
  Init = 0,
  UpdateInstaller = 1,
  Install = 2,
  Update = 3,
  Uninstall = 4,
  UnsupportedOS = 5,  // only an outcome of Init, never run
  LatestVersion = 6,  // only an outcome of Init, never run
  RemoveVarnGw = 7,
  RemoveVarnSwp = 8,
};

// The only text form of an action (logs, statistics, script names), indexed by its value.
inline constexpr std::array<std::string_view, 9> kActionNames = {
    "Init",         "UpdateInstaller", "Install",      "Update",       "Uninstall",
    "UnsupportedOS", "LatestVersion",  "RemoveVarnGw", "RemoveVarnSwp",
};

// The action's name; empty for a value outside the table.
constexpr std::string_view ActionName(Action action) {
  const auto index = static_cast<std::int32_t>(action);
  return index >= 0 && index < static_cast<std::int32_t>(kActionNames.size()) ? kActionNames[index]
                                                                              : std::string_view{};
}

// One run of an action; made for the run and dropped at its end.
struct IAction {
  virtual ~IAction() = default;
  virtual void Execute() = 0;
};

}  // namespace InstallerKernel

template <>
struct fmt::formatter<InstallerKernel::Action> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(InstallerKernel::Action action, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(InstallerKernel::ActionName(action), ctx);
  }
};

template <>
struct fmt::formatter<std::optional<InstallerKernel::Action>> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const std::optional<InstallerKernel::Action>& action, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(
        action ? InstallerKernel::ActionName(*action) : std::string_view("nullopt"), ctx);
  }
};
