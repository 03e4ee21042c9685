#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, one line). Errors of the cipher library
// become std::runtime_error.
#include <string>
#include <string_view>

std::string Base64Encode(std::string_view bytes);

// Characters outside the alphabet (blanks, line breaks, "=") are skipped.
std::string Base64Decode(std::string_view text);
