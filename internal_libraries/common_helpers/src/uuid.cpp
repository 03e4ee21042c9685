/*
 * Makes random UUIDs as lower-case text and checks text for the exact 8-4-4-4-12 hex form.
 */
#include "common_helpers/uuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

std::wstring GenerateUuid() {
  // A generator per call: concurrent callers share nothing.
  boost::uuids::random_generator generator;
  return boost::uuids::to_wstring(generator());
}

// Only lower-case hex passes, so an upper-case id is refused; dashes must sit at indexes 8, 13, 18
// and 23.
bool IsUuid(std::wstring_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
    if (dash_place ? c != L'-' : !hex) return false;
  }
  return true;
}
