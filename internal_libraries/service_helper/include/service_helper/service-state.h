#pragma once
// Questions about a service's state that any failure answers with false.
#include <cstdint>
#include <functional>
#include <string>

namespace ServiceHelper {

using StatePredicate = std::function<bool(std::uint32_t state)>;

// The predicate's answer for the service's current state; false (and an error log) when the
// state cannot be read or the predicate is empty. Never throws.
bool CheckServiceState(const std::wstring& name, const StatePredicate& predicate);

// Whether the service is anything but stopped; false when it cannot be read.
bool IsServiceActive(const std::wstring& name);

// What a stop must tell apart: a service that is not there counts as stopped, one whose state
// cannot be read is unknown, never stopped. Logs the failure of an unknown one; never throws.
enum class Activity { kStopped, kActive, kUnknown };
Activity ReadActivity(const std::wstring& name);

}  // namespace ServiceHelper
