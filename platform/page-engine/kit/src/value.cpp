/*
 * Wraps one engine VALUE in an owning handle. Every constructor and factory starts from an
 * undefined record and fills it through the installed function table. Copies go through ValueCopy;
 * moves hand the raw record over and leave the source undefined; destruction calls ValueClear.
 * Text crosses the engine as UTF-16 and is converted to and from wide strings by the two helpers
 * here.
 */
#include "sciter/value.h"

#include "sciter/api.h"

namespace sciter {
namespace {

// Dereferences without a check, so every caller needs the table to be installed.
const SciterFunctionTable& A() { return *api(); }

value string_key(std::wstring_view key) { return value::make_string(key); }

}  // namespace

std::u16string to_utf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t wide : text) {
    auto c = static_cast<char32_t>(wide);
    // Values above U+10FFFF and values in the surrogate range become U+FFFD before encoding.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    // Splits a code point above the basic plane into a surrogate pair. For U+1F600 the offset is
    // 0xF600, which gives a high unit of 0xD800 + 0x3D = 0xD83D and a low unit of 0xDC00 + 0x200 =
    // 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::wstring from_utf16(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Joins a high surrogate with a following low one. For D83D DE00 this gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, and the index skips the low unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

value::value() { raw_ = VALUE{T_UNDEFINED, 0, 0}; }
value::~value() {
  // While no table is installed the record is dropped without a ValueClear call.
  if (api()) A().ValueClear(&raw_);
}
// Delegates to the default constructor so that ValueCopy writes into a defined, undefined record.
value::value(const value& other) : value() { A().ValueCopy(&raw_, &other.raw_); }
// The source is left undefined, so only this handle releases the payload.
value::value(value&& other) noexcept : raw_(other.raw_) { other.raw_ = VALUE{T_UNDEFINED, 0, 0}; }
value& value::operator=(const value& other) {
  if (this != &other) A().ValueCopy(&raw_, &other.raw_);
  return *this;
}
value& value::operator=(value&& other) noexcept {
  if (this != &other) {
    // Releases this handle's own payload before taking over the other's record.
    A().ValueClear(&raw_);
    raw_ = other.raw_;
    other.raw_ = VALUE{T_UNDEFINED, 0, 0};
  }
  return *this;
}

value value::copy_of(const VALUE& raw) {
  value result;
  A().ValueCopy(&result.raw_, &raw);
  return result;
}

value value::make_string(std::wstring_view text, std::uint32_t units) {
  const std::u16string chars = to_utf16(text);
  value result;
  A().ValueStringDataSet(&result.raw_, chars.c_str(), static_cast<std::uint32_t>(chars.size()), units);
  return result;
}

value value::from_bool(bool data) {
  value result;
  A().ValueIntDataSet(&result.raw_, data ? 1 : 0, T_BOOL, 0);
  return result;
}

value value::from_int(std::int32_t data) {
  value result;
  A().ValueIntDataSet(&result.raw_, data, T_INT, 0);
  return result;
}

value value::from_float(double data) {
  value result;
  A().ValueFloatDataSet(&result.raw_, data, T_FLOAT, 0);
  return result;
}

value value::nothing() {
  value result;
  // Keeps the undefined type but sets the "nothing" unit; no engine call is needed because there
  // is no payload.
  result.raw_.u = UT_NOTHING;
  return result;
}

value value::null() {
  value result;
  result.raw_.t = T_NULL;
  return result;
}

std::wstring value::get_string() const {
  const char16_t* chars = nullptr;
  std::uint32_t length = 0;
  // Non-string values, a failed status and a null character pointer all yield an empty string.
  if (A().ValueStringData(&raw_, &chars, &length) != HV_OK || !chars) return {};
  return from_utf16(std::u16string_view(chars, length));
}

std::wstring value::to_string() const {
  // Converts a copy, so this value keeps its type.
  value copy(*this);
  A().ValueToString(&copy.raw_, CVT_SIMPLE);
  return copy.get_string();
}

std::optional<std::int32_t> value::int_data() const {
  std::int32_t data = 0;
  if (A().ValueIntData(&raw_, &data) != HV_OK) return std::nullopt;
  return data;
}

std::optional<double> value::float_data() const {
  double data = 0;
  if (A().ValueFloatData(&raw_, &data) != HV_OK) return std::nullopt;
  return data;
}

value value::get_item(std::wstring_view key) const {
  value result;
  // The key is built as an engine string for each look-up.
  const value name = string_key(key);
  A().ValueGetValueOfKey(&raw_, name.raw(), &result.raw_);
  return result;
}

void value::set_item(std::wstring_view key, const value& item) {
  const value name = string_key(key);
  A().ValueSetValueToKey(&raw_, name.raw(), item.raw());
}

value value::get_nth(std::int32_t n) const {
  value result;
  A().ValueNthElementValue(&raw_, n, &result.raw_);
  return result;
}

void value::set_nth(std::int32_t n, const value& item) { A().ValueNthElementValueSet(&raw_, n, item.raw()); }

std::int32_t value::length() const {
  std::int32_t count = 0;
  A().ValueElementsCount(&raw_, &count);
  return count;
}

void value::each_member(const std::function<void(const value& key, const value& item)>& visit) const {
  A().ValueEnumElements(
      &raw_,
      [](void* param, const VALUE* key, const VALUE* item) -> int {
        (*static_cast<const std::function<void(const value&, const value&)>*>(param))(copy_of(*key), copy_of(*item));
        // Returning 1 tells the engine to go on, so every member is visited.
        return 1;
      },
      const_cast<std::function<void(const value&, const value&)>*>(&visit));
}

bool value::equals(const value& other) const {
  // The cast is needed because ValueCompare returns an unsigned result and HV_OK_TRUE is -1.
  return A().ValueCompare(&raw_, &other.raw_) == static_cast<std::uint32_t>(HV_OK_TRUE);
}

bool value::invoke(const std::vector<value>& arguments) const {
  std::vector<VALUE> raw_arguments;
  raw_arguments.reserve(arguments.size());
  // Copies the raw records bitwise, with no extra references. They stay valid because `arguments`
  // outlives the call.
  for (const auto& argument : arguments) raw_arguments.push_back(*argument.raw());
  VALUE result{T_UNDEFINED, 0, 0};
  const auto status = A().ValueInvoke(&raw_, nullptr, static_cast<std::uint32_t>(raw_arguments.size()),
                                      raw_arguments.data(), &result, nullptr);
  // Clears the result slot that the engine filled; the engine drops the page's result.
  A().ValueClear(&result);
  return status == HV_OK;
}

void value::release_to(VALUE* target) {
  // Whatever the target held is released before it takes this value's record.
  A().ValueClear(target);
  *target = raw_;
  raw_ = VALUE{T_UNDEFINED, 0, 0};
}

}  // namespace sciter
