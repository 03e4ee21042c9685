#pragma once
// Raw resources of the running program.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ResourceHelper {

// A resource type: a text or a numeric id (10 is raw data).
using ResourceType = std::variant<std::wstring, std::uint16_t>;

// An exact copy of the resource's bytes. Throws std::runtime_error when the resource cannot be
// found, loaded or locked, or is empty.
std::vector<std::uint8_t> ReadResource(const std::wstring& name, const ResourceType& type);

}  // namespace ResourceHelper
