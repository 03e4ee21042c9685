#pragma once
// Starts the profile's opener program for a file or address.
#include <optional>
#include <string>

#include "winhost/types.h"

namespace winhost {

// Starts the opener with `file` as its last argument, as the given desktop user when this
// process runs as root and the profile names that user's identity. Not waited for.
// ERROR_SUCCESS, ERROR_NO_ASSOCIATION without an opener, or the start's error.
DWORD StartOpener(const std::wstring& file, const std::optional<std::wstring>& user);

}  // namespace winhost
