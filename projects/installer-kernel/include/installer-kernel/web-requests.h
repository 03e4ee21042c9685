#pragma once
// The program's own POST requests (update information, application configuration, tag-manager
// notification) and the feature-flags service's addresses, tried in order by every request to it.
#include <string>
#include <vector>

#include "cpr-helper/http-client.h"

namespace InstallerKernel {

// A blocking POST with the caller's headers plus the product's "User-Agent", peer verification
// as "verify-peer" says and the user's proxies. Transfer errors come back in the response
// (status 0), never as exceptions.
CprHelper::Response Post(const std::string& url, const CprHelper::Header& headers, const std::string& body);

// A 200 answer that arrived whole: a transfer cut after the status line is no answer.
bool IsAnswered(const CprHelper::Response& response);

// The sandbox address in development mode; else the two production addresses, in order.
std::vector<std::string> GetFeatureFlagsBaseUrls();

// "status code={}. text={}. error={}. message={}" of an unsuccessful answer.
std::string DescribeResponseFailure(const CprHelper::Response& response);

}  // namespace InstallerKernel
