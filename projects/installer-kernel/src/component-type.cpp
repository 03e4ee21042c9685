/*
 * Maps each ComponentType to a display name and to a lowercase id; an unlisted value gives an
 * empty name, while the id conversion logs and throws.
 */
#include "installer-kernel/component-type.h"

#include <stdexcept>

#include "logging/logging.h"

namespace InstallerKernel {

std::string_view ComponentTypeName(ComponentType type) {
  switch (type) {
    case ComponentType::Installer:
      return "Installer";
    case ComponentType::Application:
      return "Application";
  }
  return {};
}

std::string ConvertComponentTypeToId(ComponentType type) {
  switch (type) {
    case ComponentType::Installer:
      return "installer";
    case ComponentType::Application:
      return "application";
  }
  LOG_ERROR("unknown component type={}", static_cast<int>(type));
  throw std::runtime_error("Unknown component type");
}

}  // namespace InstallerKernel
