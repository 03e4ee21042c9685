/*
 * Turns each engine report into a log record: the subsystem number names the source, the severity
 * picks the log level, and the UTF-16 text without its last character becomes the message.
 */
#include "sciter-logger.h"

#include <array>
#include <string_view>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "sciter/value.h"

namespace {

constexpr std::array<std::string_view, 4> kSubsystemNames = {"DOM", "CSSS", "CSS", "SCRIPT"};
// How the enumerations are written into a log message; a value outside the table is empty.
constexpr std::array<std::string_view, 4> kSubsystemValueNames = {"OT_DOM", "OT_CSSS", "OT_CSS", "OT_TIS"};
constexpr std::array<std::string_view, 3> kSeverityValueNames = {"OS_INFO", "OS_WARNING", "OS_ERROR"};

template <std::size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& names, std::uint32_t value) {
  // Example: with N = 3, a value of 3 gives an empty name instead of a read past the table.
  return value < N ? names[value] : std::string_view();
}

spdlog::level::level_enum SciterSeverityToSpdLogLevel(std::uint32_t severity) {
  switch (severity) {
    // Engine information is written only when the log takes debug records.
    case OS_INFO: return spdlog::level::debug;
    case OS_WARNING: return spdlog::level::warn;
    case OS_ERROR: return spdlog::level::err;
    default:
      LOG_ERROR("unknown severity={}", NameOf(kSeverityValueNames, severity));
      return spdlog::level::debug;
  }
}

}  // namespace

std::string SciterSubsystemToString(std::uint32_t subsystem) {
  // Example: 3 gives "SCRIPT", while 4 gives "UNKNOWN".
  if (subsystem < kSubsystemNames.size()) return std::string(kSubsystemNames[subsystem]);
  LOG_ERROR("unknown subsystem={}", NameOf(kSubsystemValueNames, subsystem));
  return "UNKNOWN";
}

void SciterLogger::output(std::uint32_t subsystem, std::uint32_t severity, const char16_t* text, std::uint32_t length) {
  // Checked first, because length - 1 below would wrap for a zero length.
  if (length == 0 || !text) return;
  const std::string name = SciterSubsystemToString(subsystem);
  const auto level = SciterSeverityToSpdLogLevel(severity);
  const std::string message = WStringToString(sciter::from_utf16(std::u16string_view(text, length - 1)));
  GW_LOG_AT(level, "{}: {}", name, message);
}
