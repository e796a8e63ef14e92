/*
 * Accepts a URL only if it is https and its authority equals that of the proxy URL or an entry in
 * the host list.
 */
#include "foundation/map/tile_test_url.h"

#include <cstring>

namespace map {

namespace {

// The authority of an https URL, or false for anything else.
bool httpsAuthority(const char* url, char* out, size_t capacity) {
  static constexpr char SCHEME[] = "https://";
  if (!url || std::strncmp(url, SCHEME, sizeof(SCHEME) - 1) != 0) return false;
  const char* begin = url + sizeof(SCHEME) - 1;
  // The authority includes any port, so "example.com:8443" does not match a listed "example.com".
  // The comparison is also case-sensitive.
  size_t length = std::strcspn(begin, "/?#");
  if (length == 0 || length >= capacity) return false;
  std::memcpy(out, begin, length);
  out[length] = 0;
  // User information before the host is refused, as it would be part of the compared text.
  return std::strchr(out, '@') == nullptr;
}

}  // namespace

bool isAllowedTestUrl(const char* url, const char* proxyURL, const char* const* allowedHosts, uint32_t count) {
  char host[256], proxyHost[256];
  if (!httpsAuthority(url, host, sizeof(host))) return false;
  if (httpsAuthority(proxyURL, proxyHost, sizeof(proxyHost)) && std::strcmp(host, proxyHost) == 0) return true;
  for (uint32_t i = 0; i < count; ++i) {
    if (allowedHosts[i] && std::strcmp(host, allowedHosts[i]) == 0) return true;
  }
  return false;
}

}  // namespace map
