#pragma once
// The engine side of script values, shared by the page-engine plugin and the in-process test
// engine: the value functions of the table and the payloads behind a VALUE.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "page-engine/engine-api.h"

namespace page_engine {

// Where a page function lives (one loaded page). Called from any thread; takes the arguments.
class FunctionTarget {
 public:
  virtual ~FunctionTarget() = default;
  virtual void Invoke(std::uint64_t function_id, std::vector<VALUE> arguments) = 0;
};

// A function value of a page: calls go to the target while it lives and vanish once it is gone.
VALUE MakeFunctionValue(std::weak_ptr<FunctionTarget> target, std::uint64_t function_id);
// The function's id when `value` is a function of `target`.
bool GetFunctionId(const VALUE& value, const FunctionTarget* target, std::uint64_t* function_id);

// Small constructors for engine code; the result is owned by the caller (ValueClear).
VALUE MakeUndefined();
VALUE MakeNull();
VALUE MakeBool(bool value);
VALUE MakeInt(std::int32_t value);
VALUE MakeFloat(double value);
VALUE MakeString(std::u16string_view text, std::uint32_t units = UT_STRING_STRING);
VALUE MakeEmptyArray();
VALUE MakeEmptyObject();
VALUE CopyValue(const VALUE& value);
void ClearValues(std::vector<VALUE>& values);

// The text of a string value; empty for any other.
std::u16string StringOf(const VALUE& value);

// Fills every Value* entry of the table.
void FillValueFunctions(SciterFunctionTable& table);
// A table holding only the value functions, for engine code that builds and reads values.
const SciterFunctionTable& ValueFunctions();

// UTF-8 and UTF-16 conversions of the engine (invalid input is replaced).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace page_engine
