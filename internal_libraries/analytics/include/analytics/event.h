#pragma once
// An analytics event and its unsent-event file form.
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace Analytics {

struct Event {
  std::string target_url;  // address the event is posted to
  nlohmann::json data;     // the complete event object
  std::string hash;        // check value: 32 upper-case hex digits; empty until first saved
  std::int64_t timestamp = 0;  // seconds since 1970 (UTC) of the first save; 0 until then
};

// Current UTC time as "YYYY-MM-DDTHH:MM:SS[.ffffff]" (the fraction only when not zero).
std::string GetTimestamp();
// The same form of a given time, to the microsecond.
std::string GetTimestamp(std::chrono::system_clock::time_point time);

// Writes value (indent 2) into a new uniquely named file of folder, made when missing if its
// parent exists; false when it could not. Never throws.
bool SaveToFile(const std::filesystem::path& folder, const nlohmann::json& value);

// The file form of an event, and back. from_json throws the JSON library's type errors.
void to_json(nlohmann::json& out, const Event& event);
void from_json(const nlohmann::json& in, Event& event);

// MD5 of the text's bytes as 32 upper-case hexadecimal digits.
std::string GetMd5Hex(const std::string& text);

// The event's file form with an indent of 2, for logs; the empty text when it cannot be made.
std::string ToLogText(const Event& event);

}  // namespace Analytics

template <>
struct fmt::formatter<Analytics::Event> : fmt::formatter<std::string> {
  template <typename FormatContext>
  auto format(const Analytics::Event& event, FormatContext& context) const {
    return fmt::formatter<std::string>::format(Analytics::ToLogText(event), context);
  }
};
