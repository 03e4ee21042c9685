#pragma once
#include <string>
#include <string_view>

// A new random UUID (version 4) as 36 lower-case characters.
std::wstring GenerateUuid();

// Whether `text` is a UUID written as GenerateUuid writes one: 8-4-4-4-12 lower-case hex digits.
bool IsUuid(std::wstring_view text);
