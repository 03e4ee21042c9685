#include "common_helpers/machine-read.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "winhost/errors.h"

namespace {

// The one list of "not there". Any code missing here (access denied, in use, a bad
// configuration, an I/O error) is a read that failed.
constexpr std::array<std::int64_t, 6> kAbsenceCodes = {
    winhost::ERROR_FILE_NOT_FOUND,    // 2: key, value or file
    winhost::ERROR_PATH_NOT_FOUND,    // 3: a folder on the way
    winhost::ERROR_NO_MORE_FILES,     // 18: a listing that ended
    winhost::ERROR_NO_MORE_ITEMS,     // 259: no (more) related product, key or value
    winhost::ERROR_UNKNOWN_PRODUCT,   // 1605
    winhost::ERROR_UNKNOWN_PROPERTY,  // 1608
};

}  // namespace

bool MeansAbsent(std::int64_t code) {
  return std::find(kAbsenceCodes.begin(), kAbsenceCodes.end(), code) != kAbsenceCodes.end();
}

std::string MachineReadFailure::Describe() const {
  return fmt::format("{} can't be read. error={} ({})", what, code, winhost::FormatMessage(code));
}
