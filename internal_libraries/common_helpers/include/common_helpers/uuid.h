#pragma once
#include <string>

// A new random UUID (version 4) as 36 lower-case characters.
std::wstring GenerateUuid();
