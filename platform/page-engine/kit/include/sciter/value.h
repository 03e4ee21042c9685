#pragma once
// An owning handle of one engine value, with the conversions the program needs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page-engine/engine-api.h"

namespace sciter {

class value {
 public:
  value();
  ~value();
  value(const value& other);
  value(value&& other) noexcept;
  value& operator=(const value& other);
  value& operator=(value&& other) noexcept;
  // Copies an engine-owned value.
  static value copy_of(const VALUE& raw);

  static value make_string(std::wstring_view text, std::uint32_t units = UT_STRING_STRING);
  static value make_error(std::wstring_view text) { return make_string(text, UT_STRING_ERROR); }
  static value from_bool(bool data);
  static value from_int(std::int32_t data);
  static value from_float(double data);
  static value nothing();  // undefined with the "nothing" unit
  static value null();

  std::uint32_t type() const { return raw_.t; }
  std::uint32_t units() const { return raw_.u; }
  bool is_undefined() const { return raw_.t == T_UNDEFINED; }
  bool is_string() const { return raw_.t == T_STRING; }
  bool is_error_string() const { return raw_.t == T_STRING && raw_.u == UT_STRING_ERROR; }
  bool is_object() const { return raw_.t == T_OBJECT; }
  bool is_function() const { return raw_.t == T_FUNCTION || (raw_.t == T_OBJECT && raw_.u == UT_OBJECT_FUNCTION); }

  // The characters of a string value; empty for any other value.
  std::wstring get_string() const;
  // The engine's simple string conversion of a copy.
  std::wstring to_string() const;
  // The engine's integer reading; empty when the value has none.
  std::optional<std::int32_t> int_data() const;
  std::optional<double> float_data() const;

  value get_item(std::wstring_view key) const;
  void set_item(std::wstring_view key, const value& item);
  value get_nth(std::int32_t n) const;
  void set_nth(std::int32_t n, const value& item);
  std::int32_t length() const;
  // Each member's key and value, in the engine's order.
  void each_member(const std::function<void(const value& key, const value& item)>& visit) const;

  // The engine's equality (true for the same page function).
  bool equals(const value& other) const;
  // Calls a page function; the engine carries the call to its thread and drops the result.
  bool invoke(const std::vector<value>& arguments) const;

  const VALUE* raw() const { return &raw_; }
  VALUE* raw() { return &raw_; }
  // Hands the value over to the engine (for a method's result); this one becomes undefined.
  void release_to(VALUE* target);

 private:
  VALUE raw_;
};

// Wide text and the engine's UTF-16 text.
std::u16string to_utf16(std::wstring_view text);
std::wstring from_utf16(std::u16string_view text);

}  // namespace sciter
