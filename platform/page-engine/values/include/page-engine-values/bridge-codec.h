#pragma once
// How values cross between a page and the engine as JSON: each value is a tagged array,
// ["u"] undefined, ["z"] null, ["b", bool], ["i", int], ["f", number or "NaN"...], ["s", text],
// ["e", text] (an error), ["a", [values]], ["o", [[key, value]...]], ["F", id] (a page function).
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "page-engine-values/values.h"

namespace page_engine {

// A page's arguments; functions become function values of `page`. Malformed input gives undefined.
std::vector<VALUE> DecodeArguments(const nlohmann::json& encoded, const std::weak_ptr<FunctionTarget>& page);

// The page's form of a value; functions of other pages (and anything the page cannot hold)
// become undefined.
nlohmann::json EncodeValue(const VALUE& value, const FunctionTarget* page);

}  // namespace page_engine
