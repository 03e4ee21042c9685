/*
 * Converts VALUEs to and from the tagged JSON arrays, recursing through Decode and Encode with a
 * depth counter so nesting beyond kMaxDepth becomes undefined instead of deeper recursion.
 * Decoding builds values with the Make* constructors and the ValueFunctions table, clearing each
 * element and key once it has been set into its container. Function values are tied to a page:
 * decoding binds ids to the given weak target, and encoding emits ids only for functions of that
 * same page.
 */
#include "page-engine-values/bridge-codec.h"

#include <cmath>
#include <limits>
#include <string>

namespace page_engine {
namespace {

// The top value is depth 0, so a value nested inside 33 arrays or objects sits at depth 33 and
// becomes undefined.
constexpr int kMaxDepth = 32;

VALUE Decode(const nlohmann::json& encoded, const std::weak_ptr<FunctionTarget>& page, int depth) {
  // Anything that is not a non-empty array with a string tag is undefined.
  if (depth > kMaxDepth || !encoded.is_array() || encoded.empty() || !encoded[0].is_string()) return MakeUndefined();
  const auto& values = ValueFunctions();
  const std::string& tag = encoded[0].get_ref<const std::string&>();
  // Null needs no data, so it is checked before the size test; ["u"] and other one-element arrays
  // become undefined there.
  if (tag == "z") return MakeNull();
  if (encoded.size() < 2) return MakeUndefined();
  const nlohmann::json& data = encoded[1];
  if (tag == "b" && data.is_boolean()) return MakeBool(data.get<bool>());
  if (tag == "i" && data.is_number_integer()) {
    const auto number = data.get<std::int64_t>();
    // Integers outside int32 become floats: ["i", 3000000000] decodes as 3e9, and beyond 2^53
    // precision is lost.
    if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
      return MakeInt(static_cast<std::int32_t>(number));
    return MakeFloat(static_cast<double>(number));
  }
  // Any string other than the two infinities, and any data that is neither number nor string,
  // decodes as NaN, so ["f", "NaN"] and ["f", null] give the same value.
  if (tag == "f") {
    if (data.is_number()) return MakeFloat(data.get<double>());
    const std::string text = data.is_string() ? data.get<std::string>() : "";
    if (text == "Infinity") return MakeFloat(std::numeric_limits<double>::infinity());
    if (text == "-Infinity") return MakeFloat(-std::numeric_limits<double>::infinity());
    return MakeFloat(std::numeric_limits<double>::quiet_NaN());
  }
  if ((tag == "s" || tag == "e") && data.is_string())
    return MakeString(Utf8ToUtf16(data.get_ref<const std::string&>()), tag == "e" ? UT_STRING_ERROR : UT_STRING_STRING);
  // Only unsigned ids are accepted, so ["F", -1] ends as undefined; the value keeps only a weak
  // reference to the page.
  if (tag == "F" && data.is_number_unsigned()) return MakeFunctionValue(page, data.get<std::uint64_t>());
  if (tag == "a" && data.is_array()) {
    VALUE array = MakeEmptyArray();
    std::int32_t index = 0;
    // Undecodable elements become undefined rather than being dropped, so indexes match the input
    // array.
    for (const auto& item : data) {
      VALUE element = Decode(item, page, depth + 1);
      values.ValueNthElementValueSet(&array, index++, &element);
      values.ValueClear(&element);
    }
    return array;
  }
  if (tag == "o" && data.is_array()) {
    VALUE object = MakeEmptyObject();
    for (const auto& member : data) {
      // Malformed members are skipped; keys are always made string values.
      if (!member.is_array() || member.size() != 2 || !member[0].is_string()) continue;
      VALUE key = MakeString(Utf8ToUtf16(member[0].get_ref<const std::string&>()));
      VALUE element = Decode(member[1], page, depth + 1);
      values.ValueSetValueToKey(&object, &key, &element);
      values.ValueClear(&key);
      values.ValueClear(&element);
    }
    return object;
  }
  // Unknown tags, and known tags whose data has the wrong type, end here.
  return MakeUndefined();
}

nlohmann::json Encode(const VALUE& value, const FunctionTarget* page, int depth) {
  // The same limit as decoding, so encoded output never nests deeper than Decode accepts.
  if (depth > kMaxDepth) return nlohmann::json::array({"u"});
  const auto& values = ValueFunctions();
  switch (value.t) {
    case T_NULL: return nlohmann::json::array({"z"});
    case T_BOOL: return nlohmann::json::array({"b", value.d != 0});
    case T_INT: return nlohmann::json::array({"i", static_cast<std::int32_t>(value.d)});
    case T_FLOAT: {
      double number = 0;
      values.ValueFloatData(&value, &number);
      if (std::isfinite(number)) return nlohmann::json::array({"f", number});
      // Non-finite numbers cannot be JSON numbers, so they travel as the strings Decode turns back
      // into them.
      return nlohmann::json::array({"f", std::isnan(number) ? "NaN" : number > 0 ? "Infinity" : "-Infinity"});
    }
    case T_STRING:
      return nlohmann::json::array({value.u == UT_STRING_ERROR ? "e" : "s", Utf16ToUtf8(StringOf(value))});
    case T_ARRAY: {
      auto items = nlohmann::json::array();
      std::int32_t count = 0;
      values.ValueElementsCount(&value, &count);
      for (std::int32_t i = 0; i < count; ++i) {
        VALUE element = MakeUndefined();
        values.ValueNthElementValue(&value, i, &element);
        items.push_back(Encode(element, page, depth + 1));
        values.ValueClear(&element);
      }
      return nlohmann::json::array({"a", std::move(items)});
    }
    case T_OBJECT: {
      struct Context {
        nlohmann::json members = nlohmann::json::array();
        const FunctionTarget* page;
        int depth;
      } context{nlohmann::json::array(), page, depth};
      values.ValueEnumElements(
          &value,
          [](void* param, const VALUE* key, const VALUE* element) -> int {
            auto* context = static_cast<Context*>(param);
            VALUE key_text = CopyValue(*key);
            // The conversion works on a copy, leaving the enumerated key unchanged; a non-string
            // key is sent as its text form.
            ValueFunctions().ValueToString(&key_text, CVT_SIMPLE);
            context->members.push_back(nlohmann::json::array(
                {Utf16ToUtf8(StringOf(key_text)), Encode(*element, context->page, context->depth + 1)}));
            ValueFunctions().ValueClear(&key_text);
            // Returning 1 continues the enumeration over the remaining members.
            return 1;
          },
          &context);
      return nlohmann::json::array({"o", std::move(context.members)});
    }
    case T_FUNCTION: {
      std::uint64_t id = 0;
      // Functions of other pages, and any without an id for this page, become undefined.
      if (GetFunctionId(value, page, &id)) return nlohmann::json::array({"F", id});
      return nlohmann::json::array({"u"});
    }
    default: return nlohmann::json::array({"u"});
  }
}

}  // namespace

std::vector<VALUE> DecodeArguments(const nlohmann::json& encoded, const std::weak_ptr<FunctionTarget>& page) {
  std::vector<VALUE> arguments;
  if (!encoded.is_array()) return arguments;
  // Each top-level item starts at depth 0, so the limit applies per argument; a non-array input
  // gives no arguments at all.
  for (const auto& item : encoded) arguments.push_back(Decode(item, page, 0));
  return arguments;
}

nlohmann::json EncodeValue(const VALUE& value, const FunctionTarget* page) { return Encode(value, page, 0); }

}  // namespace page_engine
