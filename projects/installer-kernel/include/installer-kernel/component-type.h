#pragma once
// The kinds of downloadable components the update information lists.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace InstallerKernel {

enum class ComponentType : int {
  Installer = 0,    // the setup program
  Application = 1,  // the desktop application's archive
};

// "Installer" or "Application"; empty for another value.
std::string_view ComponentTypeName(ComponentType type);

// The component id the update information uses: "installer" or "application". Throws
// std::runtime_error "Unknown component type" for another value.
std::string ConvertComponentTypeToId(ComponentType type);

}  // namespace InstallerKernel

template <>
struct fmt::formatter<InstallerKernel::ComponentType> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(InstallerKernel::ComponentType type, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(InstallerKernel::ComponentTypeName(type), ctx);
  }
};
