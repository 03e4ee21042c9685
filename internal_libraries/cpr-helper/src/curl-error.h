/*
 * Maps libcurl result codes to the library's own ErrorCode values.
 */
#pragma once
#include <curl/curl.h>

#include "cpr-helper/error.h"

namespace CprHelper {

ErrorCode FromCurlCode(CURLcode code);

}  // namespace CprHelper
