#pragma once

#include <cstdint>

namespace map {

// Whether the reachability test URL that the proxy names may be contacted: https only, no user
// information, and its authority ("host" or "host:port") that of the proxy's URL or one of the
// allowed ones.
bool isAllowedTestUrl(const char* url, const char* proxyURL, const char* const* allowedHosts, uint32_t count);

}  // namespace map
