#pragma once
// Writes everything the page engine reports into the program log.
#include <cstdint>
#include <string>

#include "sciter/debug-output.h"

// "DOM", "CSSS", "CSS", "SCRIPT"; "UNKNOWN" (with an error record) for any other number.
std::string SciterSubsystemToString(std::uint32_t subsystem);

class SciterLogger : public sciter::debug_output {
 public:
  // The text ends in a line break that is not written; severities map to debug, warn and error.
  void output(std::uint32_t subsystem, std::uint32_t severity, const char16_t* text, std::uint32_t length) override;
};
