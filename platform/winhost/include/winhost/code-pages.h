#pragma once
// Conversions between wide text and a code page, with the Windows calling convention:
// measure with no output buffer, then convert into a buffer of that length.
#include "winhost/types.h"

namespace winhost {

constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// Returns the number of units written (or needed, when output_size is 0); 0 with the last error
// on failure: 87 for an unsupported code page or bad arguments, 122 when the output is too small,
// 1113 for invalid input when the ERR_INVALID_CHARS flag is given (else invalid input becomes
// U+FFFD). Only CP_UTF8 is supported. Pure computation: no host state, no fault rules.
int MultiByteToWideChar(UINT code_page, DWORD flags, const char* input, int input_size, wchar_t* output,
                        int output_size);
int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* input, int input_size, char* output,
                        int output_size, const char* default_char, BOOL* used_default_char);

}  // namespace winhost
