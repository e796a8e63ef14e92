/*
 * Turns a launch link into a LaunchRequest: server address, site type, line, MAC address and
 * whether to connect. parseLaunchUri checks the text, compares a copy without its password against
 * the last link held in LaunchUriState, and then has splitLaunchUri interpret the parsed
 * components. The link is remembered before it is parsed, so one that fails to parse also counts
 * as seen. reset() makes the same link acceptable again.
 */
#include "video/lobby/launch_uri.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/net/uri.h"
#include "foundation/platform/fatal_assert.h"
#include "video/lobby/lobby_info.h"

namespace lby {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Six bytes separated by one kind of separator, ":" or "-"; see the request's MAC address.
void parseMac(const char* text, uint8_t out[6]) {
  // Bytes are stored as their separators arrive, so text that breaks off keeps the bytes before
  // that point and zeros after it.
  std::memset(out, 0, 6);
  int stored = 0;
  int current = 0;
  int digits = 0;
  char separator = 0;
  size_t i = 0;
  bool ended = false;
  for (; i < 18 && text[i]; ++i) {
    const char c = text[i];
    const int value = hexValue(c);
    if (value >= 0) {
      // A byte has at most two digits; a third ends the reading.
      if (digits == 2) {
        ended = true;
        break;
      }
      current = current * 16 + value;
      ++digits;
    } else if ((c == ':' || c == '-') && (!separator || c == separator)) {
      separator = c;
      out[stored++] = static_cast<uint8_t>(current);
      current = 0;
      digits = 0;
      if (stored == 6) {
        ended = true;
        break;
      }
    } else {
      ended = true;
      break;
    }
  }
  // The last byte has no separator after it and is stored here. "00:11:22:33:44:55" leaves the
  // loop with i at 17, five bytes stored and 0x55 pending.
  if (!ended && !text[i] && i <= 17 && stored == 5 && digits > 0) {
    out[5] = static_cast<uint8_t>(current);
  }
}

// The decimal value of the text, clamped to the i32 range; 0 for a text without digits.
int32_t parseLine(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  // strtoll saturates on overflow, so even a number too long for 64 bits ends at the matching
  // limit.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The match is case-sensitive; an unknown value gives 0, the same as a link without a type.
uint32_t siteTypeOf(const char* value) {
  if (std::strcmp(value, "mirt") == 0) return LOBBY_TYPE_DEVICES;
  if (std::strcmp(value, "kyvo") == 0) return LOBBY_TYPE_RECORDER;
  if (std::strcmp(value, "dorn") == 0) return LOBBY_TYPE_MANAGEMENT;
  return 0;
}

}  // namespace

LaunchUriState::LaunchUriState(uint8_t acceptRepeats) : acceptRepeats_(acceptRepeats) {
  lastUriStr_[0] = 0;
}

void LaunchUriState::reset() { lastUriStr_[0] = 0; }

void stripUriPassword(const char* uri, char* destination, uint32_t capacity) {
  FATAL_ASSERT(capacity > 0);
  const char* authority = std::strstr(uri, "://");
  authority = authority ? authority + 3 : uri;
  const size_t authorityLength = std::strcspn(authority, "/?#");
  const char* at = nullptr;
  for (const char* p = authority; p < authority + authorityLength; ++p) {
    // The last "@" of the authority counts, so a password containing "@" is removed whole.
    if (*p == '@') at = p;
  }
  const char* colon = nullptr;
  if (at) colon = static_cast<const char*>(std::memchr(authority, ':', at - authority));
  uint32_t n = 0;
  for (const char* p = uri; *p && n + 1 < capacity; ++p) {
    // Jumps over the password; the "@" itself is copied next.
    if (colon && p == colon) p = at;
    destination[n++] = *p;
  }
  destination[n] = 0;
}

int splitLaunchUri(LaunchUriState* state, const net::URIComponents& uri, LaunchRequest* out) {
  (void)state;
  if (std::strcmp(uri.scheme, LAUNCH_URI_SCHEME) != 0) return LUR_OtherScheme;
  // Parameters arrive percent-encoded (a ":" of a MAC address as "%3A").
  net::URIQueryParam params[net::URI_MAX_PARAMS];
  const uint32_t paramCount =
      uri.numQueryParams < net::URI_MAX_PARAMS ? uri.numQueryParams : net::URI_MAX_PARAMS;
  for (uint32_t i = 0; i < paramCount; ++i) {
    net::percentDecode(uri.queryParams[i].key, params[i].key, sizeof(params[i].key));
    net::percentDecode(uri.queryParams[i].value, params[i].value, sizeof(params[i].value));
  }
  // Secure unless told otherwise. The first "ssl" that is exactly on or off decides: "ssl=1"
  // followed by "ssl=off" gives http.
  bool secure = true;
  for (uint32_t i = 0; i < paramCount; ++i) {
    const net::URIQueryParam& param = params[i];
    if (std::strcmp(param.key, "ssl") != 0) continue;
    if (std::strcmp(param.value, "on") == 0 || std::strcmp(param.value, "off") == 0) {
      // The second letter tells "on" from "off".
      secure = param.value[1] == 'n';
      break;
    }
  }
  char url[8 + net::URI_MAX_AUTHORITY + 1];
  std::strcpy(url, secure ? "https://" : "http://");
  std::strcat(url, uri.authority);
  std::memset(out, 0, sizeof(*out));
  out->address.init();
  out->address.parseURL(url);
  if (!out->address.hostname[0]) {
    out->address.init();
    return LUR_BadAddress;
  }
  // Replaces whatever flags parseURL set, leaving only the choice made above.
  out->address.flags = secure ? static_cast<uint32_t>(net::NAF_Secure) : 0u;
  // -1 means that no line was given; a "line" without digits gives 0 instead.
  out->line = -1;
  bool typeSeen = false;
  bool lineSeen = false;
  bool macFound = false;
  // The first "type" and the first "line" win, even with an unknown value. For "mac", an all-zero
  // result does not count and a later one may replace it.
  for (uint32_t i = 0; i < paramCount; ++i) {
    const net::URIQueryParam& param = params[i];
    if (!typeSeen && std::strcmp(param.key, "type") == 0) {
      typeSeen = true;
      out->siteType = siteTypeOf(param.value);
    } else if (!lineSeen && std::strcmp(param.key, "line") == 0) {
      lineSeen = true;
      out->line = parseLine(param.value);
    } else if (!macFound && std::strcmp(param.key, "mac") == 0) {
      parseMac(param.value, out->mac);
      for (uint8_t byte : out->mac) macFound = macFound || byte != 0;
    }
  }
  out->connect = uri.numPathSegments > 0 && std::strcmp(uri.pathSegments[0], "connect") == 0;
  return out->connect ? LUR_Connect : LUR_NoConnect;
}

int parseLaunchUri(LaunchUriState* state, const char* uri, LaunchRequest* out) {
  if (!uri || !net::isValidURIText(uri)) return LUR_Invalid;
  char remembered[sizeof(state->lastUriStr_)];
  const size_t len = std::strlen(uri);
  // The URI must fit the remembered buffer whole; cut copies could make two different long links
  // compare equal.
  FATAL_ASSERT_MSG(len < sizeof(state->lastUriStr_), "len < P_ARRAYSIZE(lastUriStr_)");
  stripUriPassword(uri, remembered, sizeof(remembered));
  // Links that differ only in the password compare equal here and count as repeats.
  if (!state->acceptRepeats_ && std::strcmp(remembered, state->lastUriStr_) == 0) {
    return LUR_Invalid;
  }
  std::memcpy(state->lastUriStr_, remembered, sizeof(remembered));
  net::URIComponents components;
  std::memset(&components, 0, sizeof(components));
  if (!net::parseURI(uri, &components)) return LUR_Invalid;
  // The components hold the password of the authority.
  const int result = splitLaunchUri(state, components, out);
  std::memset(&components, 0, sizeof(components));
  return result;
}

}  // namespace lby
