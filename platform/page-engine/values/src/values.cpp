/*
 * Implements the value functions of SciterFunctionTable over VALUE. Strings, arrays, objects and
 * functions carry a pointer to a reference-counted heap payload, while other types keep their data
 * inline. CopyValue only adds a reference and Release drops one, deleting the payload when the
 * count reaches zero, so each VALUE handed out needs its own Release or ValueClear. Arrays and
 * objects behave as values: Writable copies a shared payload before any change. The table
 * functions check their pointers, return HV_ codes, and release the old contents of an output
 * value before storing the new one.
 */
#include "page-engine-values/values.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace page_engine {
namespace {

// The count starts at 1 for the creator's reference. The virtual destructor lets Release delete
// through the base pointer and still run the derived destructors that release nested values.
struct Payload {
  std::atomic<int> references{1};
  virtual ~Payload() = default;
};

struct TextPayload final : Payload {
  std::u16string text;
};

struct ArrayPayload final : Payload {
  std::vector<VALUE> items;
  // Releasing each item drops this array's references to nested payloads, so the nested payloads
  // held nowhere else are freed with it.
  ~ArrayPayload() override { ClearValues(items); }
};

struct ObjectPayload final : Payload {
  // keys and values are parallel: index i of keys pairs with index i of values, and every change
  // must keep both the same size.
  std::vector<VALUE> keys;  // insertion order
  std::vector<VALUE> values;
  ~ObjectPayload() override {
    ClearValues(keys);
    ClearValues(values);
  }
};

struct FunctionPayload final : Payload {
  std::weak_ptr<FunctionTarget> target;
  // Set once at creation so that Equal and GetFunctionId still work after the weak_ptr expires. It
  // is null if the target was already gone at creation.
  const FunctionTarget* target_address = nullptr;  // identity, also after the target is gone
  std::uint64_t function_id = 0;
};

// Only these four types hold a payload pointer. Inline data of other types must never be read as
// one.
bool HasPayload(const VALUE& value) {
  return value.t == T_STRING || value.t == T_ARRAY || value.t == T_OBJECT || value.t == T_FUNCTION;
}
// The pointer travels through std::uintptr_t into the 64-bit data word and back.
Payload* PayloadOf(const VALUE& value) { return reinterpret_cast<Payload*>(static_cast<std::uintptr_t>(value.d)); }
template <typename T>
T* As(const VALUE& value) {
  return static_cast<T*>(PayloadOf(value));
}
VALUE WithPayload(std::uint32_t type, std::uint32_t units, Payload* payload) {
  return VALUE{type, units, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(payload))};
}

// The thread that takes the count from 1 to 0 deletes the payload. acq_rel makes the other
// holders' writes visible before the delete. A zero pointer is skipped, and the value is reset to
// undefined, so a second Release does nothing.
void Release(VALUE& value) {
  if (HasPayload(value) && value.d != 0) {
    Payload* payload = PayloadOf(value);
    if (payload->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete payload;
  }
  value = VALUE{T_UNDEFINED, 0, 0};
}

// Arrays and objects have value semantics: a shared payload is copied before it changes.
template <typename T>
T* Writable(VALUE& value) {
  // A count of 1 means this value is the only holder, so the change can happen in place. Otherwise
  // the copy is shallow: CopyValue gives each element one more reference, so nested payloads stay
  // shared until they change in turn. The old reference is then released and type and units carry
  // over. Other holders keep the old contents.
  auto* payload = As<T>(value);
  if (payload->references.load(std::memory_order_acquire) == 1) return payload;
  auto* copy = new T();
  if constexpr (std::is_same_v<T, ArrayPayload>) {
    for (const auto& item : payload->items) copy->items.push_back(CopyValue(item));
  } else {
    for (const auto& key : payload->keys) copy->keys.push_back(CopyValue(key));
    for (const auto& member : payload->values) copy->values.push_back(CopyValue(member));
  }
  const auto type = value.t;
  const auto units = value.u;
  Release(value);
  value = WithPayload(type, units, copy);
  return copy;
}

// Declared ahead because Equal and EqualLists call each other.
bool Equal(const VALUE& a, const VALUE& b);

// Compares position by position. Two objects with the same members in different insertion order
// are therefore unequal.
bool EqualLists(const std::vector<VALUE>& a, const std::vector<VALUE>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!Equal(a[i], b[i])) return false;
  return true;
}

bool Equal(const VALUE& a, const VALUE& b) {
  if (a.t != b.t) return false;
  // The same payload pointer means equal without a deep comparison. This makes a value and its
  // copies compare quickly.
  if (HasPayload(a) && a.d == b.d) return true;
  switch (a.t) {
    case T_UNDEFINED:
    case T_NULL:
      return true;
    case T_BOOL:
    case T_INT:
      return a.d == b.d;
    case T_FLOAT: {
      double x, y;
      std::memcpy(&x, &a.d, sizeof x);
      std::memcpy(&y, &b.d, sizeof y);
      // Compares as doubles, so NaN is unequal even to itself and 0.0 equals -0.0. The pointer
      // shortcut above does not apply to floats.
      return x == y;
    }
    case T_STRING:
      return As<TextPayload>(a)->text == As<TextPayload>(b)->text;
    case T_ARRAY:
      return EqualLists(As<ArrayPayload>(a)->items, As<ArrayPayload>(b)->items);
    case T_OBJECT:
      return EqualLists(As<ObjectPayload>(a)->keys, As<ObjectPayload>(b)->keys) &&
             EqualLists(As<ObjectPayload>(a)->values, As<ObjectPayload>(b)->values);
    case T_FUNCTION: {
      const auto* f = As<FunctionPayload>(a);
      const auto* g = As<FunctionPayload>(b);
      // Two separate payloads made by MakeFunctionValue with the same target and id compare equal.
      return f->target_address == g->target_address && f->function_id == g->function_id;
    }
    default:
      return false;
  }
}

double FloatOf(const VALUE& value) {
  double data;
  std::memcpy(&data, &value.d, sizeof data);
  return data;
}

// Widens each char as it stands, so it is only fit for ASCII such as number text and escapes.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string FormatNumber(double number) {
  if (std::isnan(number)) return u"NaN";
  // NaN and the infinities get these spellings. Otherwise to_chars gives the shortest text that
  // reads back the same, for example "0.1" or "1e+21".
  if (std::isinf(number)) return number > 0 ? u"Infinity" : u"-Infinity";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return Ascii(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void AppendJsonString(std::u16string& out, std::u16string_view text) {
  out += u'"';
  for (char16_t c : text) {
    switch (c) {
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
          out += Ascii(buffer);
        } else {
          out += c;
        }
    }
  }
  out += u'"';
}

std::u16string ToText(const VALUE& value, bool json, int depth = 0) {
  // Nesting deeper than 64 yields null or empty text instead of further recursion.
  if (depth > 64) return json ? u"null" : u"";
  switch (value.t) {
    case T_UNDEFINED: return json ? u"null" : u"";  // our rule: undefined reads as empty text
    case T_NULL: return u"null";
    case T_BOOL: return value.d ? u"true" : u"false";
    // The int lives in the low 32 bits, so the cast restores the sign: 0xFFFFFFFF prints as "-1".
    case T_INT: return Ascii(std::to_string(static_cast<std::int32_t>(value.d)));
    case T_FLOAT: return FormatNumber(FloatOf(value));
    case T_STRING: {
      if (!json) return As<TextPayload>(value)->text;
      std::u16string out;
      AppendJsonString(out, As<TextPayload>(value)->text);
      return out;
    }
    case T_ARRAY: {
      // Plain text joins array items with commas and no brackets, so [1,[2,3]] reads "1,2,3".
      std::u16string out = json ? u"[" : u"";
      const auto& items = As<ArrayPayload>(value)->items;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += u',';
        out += ToText(items[i], json, depth + 1);
      }
      if (json) out += u']';
      return out;
    }
    case T_OBJECT: {
      if (!json) return u"[object Object]";
      const auto* object = As<ObjectPayload>(value);
      std::u16string out = u"{";
      for (std::size_t i = 0; i < object->keys.size(); ++i) {
        if (i) out += u',';
        // A key is first turned into plain text and then quoted, so an int key 5 is written as
        // "5".
        AppendJsonString(out, ToText(object->keys[i], false, depth + 1));
        out += u':';
        out += ToText(object->values[i], true, depth + 1);
      }
      return out + u"}";
    }
    case T_FUNCTION: return json ? u"null" : u"[object Function]";
    default: return u"";
  }
}

// --- the table's value functions ---

std::uint32_t ValueInit(VALUE* value) {
  // The old contents are overwritten without a release, so this must only be used on storage that
  // holds no payload.
  if (!value) return HV_BAD_PARAMETER;
  *value = VALUE{T_UNDEFINED, 0, 0};
  return HV_OK;
}

std::uint32_t ValueClear(VALUE* value) {
  if (!value) return HV_BAD_PARAMETER;
  Release(*value);
  return HV_OK;
}

std::uint32_t ValueCompare(const VALUE* first, const VALUE* second) {
  if (!first || !second) return HV_BAD_PARAMETER;
  // Both results are success codes: HV_OK_TRUE means equal and HV_OK means unequal.
  return Equal(*first, *second) ? static_cast<std::uint32_t>(HV_OK_TRUE) : HV_OK;
}

std::uint32_t ValueCopy(VALUE* destination, const VALUE* source) {
  if (!destination || !source) return HV_BAD_PARAMETER;
  if (destination == source) return HV_OK;
  // The copy is taken before the destination is released, so a payload shared by both stays alive.
  VALUE copy = CopyValue(*source);
  Release(*destination);
  *destination = copy;
  return HV_OK;
}

std::uint32_t ValueType(const VALUE* value, std::uint32_t* type, std::uint32_t* units) {
  if (!value) return HV_BAD_PARAMETER;
  if (type) *type = value->t;
  if (units) *units = value->u;
  return HV_OK;
}

std::uint32_t ValueStringData(const VALUE* value, const char16_t** chars, std::uint32_t* length) {
  if (!value || !chars) return HV_BAD_PARAMETER;
  if (value->t != T_STRING) return HV_INCOMPATIBLE_TYPE;
  const auto& text = As<TextPayload>(*value)->text;
  *chars = text.c_str();
  if (length) *length = static_cast<std::uint32_t>(text.size());
  return HV_OK;
}

std::uint32_t ValueStringDataSet(VALUE* value, const char16_t* chars, std::uint32_t length, std::uint32_t units) {
  // A null chars pointer is allowed only with length 0 and gives an empty string.
  if (!value || (!chars && length)) return HV_BAD_PARAMETER;
  VALUE text = MakeString(std::u16string_view(chars ? chars : u"", length), units);
  Release(*value);
  *value = text;
  return HV_OK;
}

std::uint32_t ValueIntData(const VALUE* value, std::int32_t* data) {
  if (!value || !data) return HV_BAD_PARAMETER;
  // A bool also reads as an int, 0 or 1.
  if (value->t != T_INT && value->t != T_BOOL) return HV_INCOMPATIBLE_TYPE;
  *data = static_cast<std::int32_t>(value->d);
  return HV_OK;
}

std::uint32_t ValueIntDataSet(VALUE* value, std::int32_t data, std::uint32_t type, std::uint32_t units) {
  if (!value) return HV_BAD_PARAMETER;
  Release(*value);
  // Every type other than T_BOOL produces an int. units then overwrites what the Make call set.
  if (type == T_BOOL) {
    *value = MakeBool(data != 0);
  } else {
    *value = MakeInt(data);
  }
  value->u = units;
  return HV_OK;
}

std::uint32_t ValueFloatData(const VALUE* value, double* data) {
  if (!value || !data) return HV_BAD_PARAMETER;
  if (value->t == T_FLOAT) {
    *data = FloatOf(*value);
  } else if (value->t == T_INT) {
    *data = static_cast<std::int32_t>(value->d);
  } else {
    return HV_INCOMPATIBLE_TYPE;
  }
  return HV_OK;
}

// The type argument is ignored, and the result is always T_FLOAT.
std::uint32_t ValueFloatDataSet(VALUE* value, double data, std::uint32_t, std::uint32_t units) {
  if (!value) return HV_BAD_PARAMETER;
  Release(*value);
  *value = MakeFloat(data);
  value->u = units;
  return HV_OK;
}

std::uint32_t ValueElementsCount(const VALUE* value, std::int32_t* count) {
  if (!value || !count) return HV_BAD_PARAMETER;
  if (value->t == T_ARRAY) {
    *count = static_cast<std::int32_t>(As<ArrayPayload>(*value)->items.size());
  } else if (value->t == T_OBJECT) {
    *count = static_cast<std::int32_t>(As<ObjectPayload>(*value)->keys.size());
  } else {
    *count = 0;
  }
  return HV_OK;
}

std::uint32_t ValueNthElementValue(const VALUE* value, std::int32_t n, VALUE* element) {
  if (!value || !element || n < 0) return HV_BAD_PARAMETER;
  const std::vector<VALUE>* items = nullptr;
  if (value->t == T_ARRAY) items = &As<ArrayPayload>(*value)->items;
  // An object is indexed by insertion position and yields the nth value, not the nth key.
  if (value->t == T_OBJECT) items = &As<ObjectPayload>(*value)->values;
  if (!items) return HV_INCOMPATIBLE_TYPE;
  // An index past the end yields undefined, not an error.
  VALUE result = static_cast<std::size_t>(n) < items->size() ? CopyValue((*items)[n]) : MakeUndefined();
  Release(*element);
  *element = result;
  return HV_OK;
}

std::uint32_t ValueNthElementValueSet(VALUE* value, std::int32_t n, const VALUE* element) {
  if (!value || !element || n < 0) return HV_BAD_PARAMETER;
  if (value->t != T_ARRAY) {
    // Undefined or null becomes a new empty array. Setting index 2 on undefined gives [undefined,
    // undefined, element].
    if (value->t != T_UNDEFINED && value->t != T_NULL) return HV_INCOMPATIBLE_TYPE;
    *value = WithPayload(T_ARRAY, 0, new ArrayPayload());
  }
  // The copy is taken before Writable and resize because element may point into this same array.
  // Those calls may free that payload or move its items.
  VALUE copy = CopyValue(*element);
  auto* array = Writable<ArrayPayload>(*value);
  // Indexes beyond the end are filled with undefined.
  if (static_cast<std::size_t>(n) >= array->items.size()) array->items.resize(n + 1, MakeUndefined());
  Release(array->items[n]);
  array->items[n] = copy;
  return HV_OK;
}

std::uint32_t ValueGetValueOfKey(const VALUE* value, const VALUE* key, VALUE* result) {
  if (!value || !key || !result) return HV_BAD_PARAMETER;
  VALUE found = MakeUndefined();
  if (value->t == T_OBJECT) {
    const auto* object = As<ObjectPayload>(*value);
    // A linear scan with Equal, so types matter: int 1 and string "1" are different keys.
    for (std::size_t i = 0; i < object->keys.size(); ++i) {
      if (Equal(object->keys[i], *key)) {
        found = CopyValue(object->values[i]);
        break;
      }
    }
  }
  // A missing key or a value that is not an object yields undefined.
  Release(*result);
  *result = found;
  return HV_OK;
}

std::uint32_t ValueSetValueToKey(VALUE* value, const VALUE* key, const VALUE* element) {
  if (!value || !key || !element) return HV_BAD_PARAMETER;
  if (value->t != T_OBJECT) {
    if (value->t != T_UNDEFINED && value->t != T_NULL) return HV_INCOMPATIBLE_TYPE;
    *value = WithPayload(T_OBJECT, UT_OBJECT_OBJECT, new ObjectPayload());
  }
  // Both copies come before Writable, for the same aliasing reason as in ValueNthElementValueSet.
  VALUE key_copy = CopyValue(*key);
  VALUE element_copy = CopyValue(*element);
  auto* object = Writable<ObjectPayload>(*value);
  for (std::size_t i = 0; i < object->keys.size(); ++i) {
    // An existing key keeps its position and only its value is replaced. A new key is appended,
    // which preserves insertion order.
    if (Equal(object->keys[i], key_copy)) {
      Release(key_copy);
      Release(object->values[i]);
      object->values[i] = element_copy;
      return HV_OK;
    }
  }
  object->keys.push_back(key_copy);
  object->values.push_back(element_copy);
  return HV_OK;
}

std::uint32_t ValueEnumElements(const VALUE* value, KeyValueCallback* callback, void* param) {
  if (!value || !callback) return HV_BAD_PARAMETER;
  if (value->t == T_OBJECT) {
    // A copy, so the callback may change the value it enumerates.
    VALUE held = CopyValue(*value);
    const auto* object = As<ObjectPayload>(held);
    for (std::size_t i = 0; i < object->keys.size(); ++i)
      if (!callback(param, &object->keys[i], &object->values[i])) break;
    Release(held);
  } else if (value->t == T_ARRAY) {
    VALUE held = CopyValue(*value);
    const auto& items = As<ArrayPayload>(held)->items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Array items are passed with their index as an int key.
      VALUE index = MakeInt(static_cast<std::int32_t>(i));
      if (!callback(param, &index, &items[i])) break;
    }
    Release(held);
  } else {
    return HV_INCOMPATIBLE_TYPE;
  }
  return HV_OK;
}

std::uint32_t ValueToString(VALUE* value, std::uint32_t how) {
  if (!value || (how != CVT_SIMPLE && how != CVT_JSON_LITERAL)) return HV_BAD_PARAMETER;
  // A plain string with UT_STRING_STRING units is left untouched. Any other value is replaced by a
  // new string built by ToText.
  if (how == CVT_SIMPLE && value->t == T_STRING && value->u == UT_STRING_STRING) return HV_OK;
  VALUE text = MakeString(ToText(*value, how == CVT_JSON_LITERAL));
  Release(*value);
  *value = text;
  return HV_OK;
}

std::uint32_t ValueInvoke(const VALUE* function, VALUE*, std::uint32_t argc, const VALUE* argv, VALUE* result,
                          const char16_t*) {
  if (!function || (argc && !argv)) return HV_BAD_PARAMETER;
  if (function->t != T_FUNCTION) return HV_INCOMPATIBLE_TYPE;
  // result is released to undefined and never filled. The this and name arguments are ignored.
  if (result) {
    Release(*result);
  }
  const auto* payload = As<FunctionPayload>(*function);
  // An expired target drops the call silently and HV_OK is still returned. A live target receives
  // its own copies of the arguments.
  if (auto target = payload->target.lock()) {
    std::vector<VALUE> arguments;
    arguments.reserve(argc);
    for (std::uint32_t i = 0; i < argc; ++i) arguments.push_back(CopyValue(argv[i]));
    target->Invoke(payload->function_id, std::move(arguments));
  }
  return HV_OK;
}

}  // namespace

VALUE MakeFunctionValue(std::weak_ptr<FunctionTarget> target, std::uint64_t function_id) {
  auto* payload = new FunctionPayload();
  // lock() is taken once, only to record the address. It is null if the target has already
  // expired.
  payload->target_address = target.lock().get();
  payload->target = std::move(target);
  payload->function_id = function_id;
  return WithPayload(T_FUNCTION, 0, payload);
}

bool GetFunctionId(const VALUE& value, const FunctionTarget* target, std::uint64_t* function_id) {
  if (value.t != T_FUNCTION) return false;
  const auto* payload = As<FunctionPayload>(value);
  // Matches only a function made with this target. On a mismatch, *function_id is left untouched.
  if (payload->target_address != target) return false;
  *function_id = payload->function_id;
  return true;
}

VALUE MakeUndefined() { return VALUE{T_UNDEFINED, 0, 0}; }
VALUE MakeNull() { return VALUE{T_NULL, 0, 0}; }
VALUE MakeBool(bool value) { return VALUE{T_BOOL, 0, value ? 1u : 0u}; }
// The int is stored as its 32-bit two's-complement pattern, zero-extended to 64 bits.
VALUE MakeInt(std::int32_t value) { return VALUE{T_INT, 0, static_cast<std::uint32_t>(value)}; }
VALUE MakeFloat(double value) {
  VALUE result{T_FLOAT, 0, 0};
  // memcpy moves the double's bits into the integer field without an aliasing cast.
  std::memcpy(&result.d, &value, sizeof value);
  return result;
}
VALUE MakeString(std::u16string_view text, std::uint32_t units) {
  // The new payload starts with a count of 1, a reference the caller owns.
  auto* payload = new TextPayload();
  payload->text.assign(text);
  return WithPayload(T_STRING, units, payload);
}

VALUE MakeEmptyArray() { return WithPayload(T_ARRAY, 0, new ArrayPayload()); }
// Objects are made with UT_OBJECT_OBJECT units and arrays with 0, matching the automatic creation
// in the setters.
VALUE MakeEmptyObject() { return WithPayload(T_OBJECT, UT_OBJECT_OBJECT, new ObjectPayload()); }

VALUE CopyValue(const VALUE& value) {
  // A relaxed increment is enough because the caller already holds a reference, so the payload
  // cannot be freed meanwhile. The returned VALUE needs its own Release.
  if (HasPayload(value) && value.d != 0) PayloadOf(value)->references.fetch_add(1, std::memory_order_relaxed);
  return value;
}

void ClearValues(std::vector<VALUE>& values) {
  for (auto& value : values) Release(value);
  values.clear();
}

// Any non-string gives empty text, without conversion.
std::u16string StringOf(const VALUE& value) {
  return value.t == T_STRING ? As<TextPayload>(value)->text : std::u16string();
}

void FillValueFunctions(SciterFunctionTable& table) {
  table.ValueInit = ValueInit;
  table.ValueClear = ValueClear;
  table.ValueCompare = ValueCompare;
  table.ValueCopy = ValueCopy;
  table.ValueType = ValueType;
  table.ValueStringData = ValueStringData;
  table.ValueStringDataSet = ValueStringDataSet;
  table.ValueIntData = ValueIntData;
  table.ValueIntDataSet = ValueIntDataSet;
  table.ValueFloatData = ValueFloatData;
  table.ValueFloatDataSet = ValueFloatDataSet;
  table.ValueElementsCount = ValueElementsCount;
  table.ValueNthElementValue = ValueNthElementValue;
  table.ValueNthElementValueSet = ValueNthElementValueSet;
  table.ValueGetValueOfKey = ValueGetValueOfKey;
  table.ValueSetValueToKey = ValueSetValueToKey;
  table.ValueEnumElements = ValueEnumElements;
  table.ValueToString = ValueToString;
  table.ValueInvoke = ValueInvoke;
}

const SciterFunctionTable& ValueFunctions() {
  // The static initialises once, and the C++ standard makes that thread-safe. Starting from a
  // zeroed table leaves every entry FillValueFunctions does not set null.
  static const SciterFunctionTable table = [] {
    SciterFunctionTable filled{};
    FillValueFunctions(filled);
    return filled;
  }();
  return table;
}

}  // namespace page_engine
