#pragma once
// How native values and script values convert into each other at the script objects' edge.
// Each supported native type has a ScriptValue specialization: From (argument from a page) and
// To (result or event argument to a page). Types of other libraries add their own.
#include <string>

#include "common_helpers/text.h"
#include "sciter/value.h"

namespace Common {

template <typename T>
struct ScriptValue;

// Text: a string's characters; any other value by the engine's simple string conversion.
template <>
struct ScriptValue<std::wstring> {
  static std::wstring From(const sciter::value& value) { return value.is_string() ? value.get_string() : value.to_string(); }
  static sciter::value To(const std::wstring& text) { return sciter::value::make_string(text); }
};

// Boolean: the engine's integer reading, non-zero is true; no integer reading is false.
template <>
struct ScriptValue<bool> {
  static bool From(const sciter::value& value) {
    const auto data = value.int_data();
    return data && *data != 0;
  }
  static sciter::value To(bool data) { return sciter::value::from_bool(data); }
};

// Engine values pass unconverted.
template <>
struct ScriptValue<sciter::value> {
  static sciter::value From(const sciter::value& value) { return value; }
  static sciter::value To(const sciter::value& value) { return value; }
};

// UTF-8 text as an event argument: decoded up to its first null character.
template <>
struct ScriptValue<std::string> {
  static sciter::value To(const std::string& text) { return sciter::value::make_string(CStringToWString(text.c_str())); }
};

// A UTF-8 name handed to pages as a string with the engine's symbol unit.
struct Symbol {
  std::string utf8;
};
template <>
struct ScriptValue<Symbol> {
  static sciter::value To(const Symbol& symbol) {
    return sciter::value::make_string(CStringToWString(symbol.utf8.c_str()), UT_STRING_SYMBOL);
  }
};

}  // namespace Common
