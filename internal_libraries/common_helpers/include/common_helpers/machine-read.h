#pragma once
// What a read of the machine's state found: there, not there, or could not read. Only the codes
// that mean "not there" make an absence; any other failure is kept apart, so that no install,
// removal or deletion rests on a read that failed.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// True for the Windows codes that mean the thing read is not there (a key, file, folder, product
// or property that does not exist, or no more items to list).
bool MeansAbsent(std::int64_t code);

// A read that failed for another reason than absence: what was read and the Windows code.
struct MachineReadFailure {
  std::string what;
  std::int64_t code = 0;

  // "<what> can't be read. error=<code> (<Windows text>)".
  std::string Describe() const;
};

// Thrown where a decision would rest on a read that failed.
class UnreadableMachineState : public std::runtime_error {
 public:
  explicit UnreadableMachineState(MachineReadFailure failure)
      : std::runtime_error(failure.Describe()), failure_(std::move(failure)) {}
  const MachineReadFailure& failure() const { return failure_; }

 private:
  MachineReadFailure failure_;
};

template <typename T>
class MachineRead {
 public:
  static MachineRead Present(T value) { return MachineRead(std::move(value), std::nullopt); }
  static MachineRead Absent() { return MachineRead(std::nullopt, std::nullopt); }
  // Absent for a code that means it, unreadable for any other.
  static MachineRead Failed(std::int64_t code, std::string what) {
    if (MeansAbsent(code)) return Absent();
    return MachineRead(std::nullopt, MachineReadFailure{std::move(what), code});
  }

  // The absence or failure of another read that found nothing, passed on.
  template <typename U>
  static MachineRead NothingAs(const MachineRead<U>& other) {
    if (other.IsUnreadable()) return MachineRead(std::nullopt, other.Failure());
    return Absent();
  }

  bool IsPresent() const { return value_.has_value(); }
  bool IsUnreadable() const { return failure_.has_value(); }
  bool IsAbsent() const { return !IsPresent() && !IsUnreadable(); }

  // Present only.
  const T& Value() const { return *value_; }
  T& Value() { return *value_; }
  // Unreadable only.
  const MachineReadFailure& Failure() const { return *failure_; }

  // The value, or nothing when it is not there; throws UnreadableMachineState when it could not
  // be read.
  const std::optional<T>& Decided() const {
    if (failure_) throw UnreadableMachineState(*failure_);
    return value_;
  }

 private:
  MachineRead(std::optional<T> value, std::optional<MachineReadFailure> failure)
      : value_(std::move(value)), failure_(std::move(failure)) {}

  std::optional<T> value_;
  std::optional<MachineReadFailure> failure_;
};
