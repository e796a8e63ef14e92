#pragma once

#include <cstdint>

namespace net {

constexpr uint32_t URI_MAX_SCHEME = 30;
constexpr uint32_t URI_MAX_AUTHORITY = 255;
constexpr uint32_t URI_MAX_SEGMENTS = 10;
constexpr uint32_t URI_MAX_SEGMENT = 30;
constexpr uint32_t URI_MAX_PARAMS = 10;
constexpr uint32_t URI_MAX_PARAM = 30;
constexpr uint32_t URI_MAX_FRAGMENT = 255;

struct URIQueryParam {
  char key[URI_MAX_PARAM + 1];
  char value[URI_MAX_PARAM + 1];
};

// A URI split by parseURI; the caller clears it before parsing. Texts are still percent-encoded.
struct URIComponents {
  char scheme[URI_MAX_SCHEME + 1];
  char authority[URI_MAX_AUTHORITY + 1];
  uint32_t numPathSegments;
  char pathSegments[URI_MAX_SEGMENTS][URI_MAX_SEGMENT + 1];
  uint32_t numQueryParams;
  URIQueryParam queryParams[URI_MAX_PARAMS];
  char fragment[URI_MAX_FRAGMENT + 1];
};

// True when the whole text was split; the record may be partly filled otherwise. The scheme starts
// with a letter, each part ends at the first "/", "?" or "#", and every "%" of the scheme, the
// authority, the path and the query is followed by two hexadecimal digits.
bool parseURI(const char* text, URIComponents* out);
// 1 to 255 characters, each unreserved, reserved or "%".
bool isValidURIText(const char* text);
// 1 to maximum characters, each unreserved or "%".
bool isUnreservedURIText(const char* text, uint32_t length, uint32_t maximum);
// Replaces "%hh" by its byte; stops when the destination holds size - 1 characters and always
// terminates. Returns the characters written.
uint32_t percentDecode(const char* source, char* destination, uint32_t size);
// Percent-encodes every byte that is not unreserved; false (and cut, terminated) when the
// destination is too small.
bool percentEncode(const char* source, char* destination, uint32_t size);

}  // namespace net
