/*
 * Implements MultiByteToWideChar and WideCharToMultiByte for UTF-8 alone. Each call checks its
 * arguments, measures the input, converts it whole through the text helpers, and then copies the
 * result or only reports its size. Any other code page, a bad size or a missing output buffer sets
 * ERROR_INVALID_PARAMETER and returns 0.
 */
#include "winhost/code-pages.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "winhost/errors.h"
#include "winhost/text.h"

namespace winhost {
namespace {

// A size of -1 means "up to and including the terminating null".
template <typename Char>
bool Measure(const Char* input, int input_size, std::size_t& length) {
  // Null input, a size of zero or a size below -1 are all rejected.
  if (!input || input_size == 0 || input_size < -1) return false;
  if (input_size == -1) {
    // With -1 the terminating null is counted, so the converted text carries a null too; for
    // example, "ab" gives 3 units.
    length = std::char_traits<Char>::length(input) + 1;
  } else {
    length = static_cast<std::size_t>(input_size);
  }
  return true;
}

template <typename Char, typename Out>
int DeliverConverted(const Out& converted, Char* output, int output_size) {
  // A negative output size is rejected here, since the callers only check that positive sizes come
  // with a buffer.
  if (output_size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // An output size of 0 asks only for the size needed, in output units, and nothing is written.
  if (output_size == 0) return static_cast<int>(converted.size());
  // A buffer that is too small gets nothing written; the copy is all or nothing.
  if (static_cast<std::size_t>(output_size) < converted.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(converted.begin(), converted.end(), output);
  return static_cast<int>(converted.size());
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, const char* input, int input_size, wchar_t* output,
                        int output_size) {
  std::size_t length = 0;
  if (code_page != CP_UTF8 || !Measure(input, input_size, length) || (output_size > 0 && !output)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring converted;
  try {
    std::string text(input, length);
    // The strict helpers are used only with the flag; a range_error from either conversion becomes
    // ERROR_NO_UNICODE_TRANSLATION.
    converted = (flags & MB_ERR_INVALID_CHARS) ? FromUtf8Strict(text) : FromUtf8(text);
  } catch (const std::range_error&) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return DeliverConverted(converted, output, output_size);
}

int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* input, int input_size, char* output,
                        int output_size, const char* default_char, BOOL* used_default_char) {
  std::size_t length = 0;
  // UTF-8 takes neither a default character nor its flag, as on Windows.
  if (code_page != CP_UTF8 || default_char || used_default_char || !Measure(input, input_size, length) ||
      (output_size > 0 && !output)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string converted;
  try {
    std::wstring text(input, length);
    converted = (flags & WC_ERR_INVALID_CHARS) ? ToUtf8Strict(text) : ToUtf8(text);
  } catch (const std::range_error&) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return DeliverConverted(converted, output, output_size);
}

}  // namespace winhost
