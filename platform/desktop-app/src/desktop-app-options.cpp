/*
 * Builds Options from the command-line arguments: it starts from the defaults and lets each
 * recognised argument overwrite its field, so a later argument wins over an earlier one (for
 * example "--ignore-close" after "--close-after=3" gives 0). Unknown arguments are skipped.
 */
#include "desktop-app-options.h"

#include <charconv>

namespace desktop_app {

std::optional<Options> ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  for (const std::string& argument : arguments) {
    constexpr std::string_view kCloseAfter = "--close-after=";
    constexpr std::string_view kWindowState = "--initial-window-state=";
    if (argument.starts_with(kCloseAfter)) {
      const std::string_view value = std::string_view(argument).substr(kCloseAfter.size());
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.close_after);
      // Rejects the whole command line unless the value is a complete non-negative decimal. An
      // empty value gives an error, "3x" stops before the end, and "-1" parses but is negative.
      if (error != std::errc() || end != value.data() + value.size() || options.close_after < 0) return std::nullopt;
    } else if (argument == "--ignore-close") {
      options.close_after = 0;
    } else if (argument == "--refuse-termination") {
      options.refuse_termination = true;
    } else if (argument.starts_with(kWindowState)) {
      options.minimized = argument.substr(kWindowState.size()) == "minimized";
    }
  }
  return options;
}

}  // namespace desktop_app
