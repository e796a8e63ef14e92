/*
 * Splits and checks URIs and converts percent-encoded text, working in buffers of the caller.
 * parseURI walks the text from the scheme over authority, path segments and query parameters to
 * the fragment, and copies each piece into URIComponents after checking its length. The pieces
 * stay percent-encoded; percentDecode is a separate step. isValidURIText looks at characters and
 * total length, not at structure.
 */
#include "foundation/net/uri.h"

#include <cstring>

namespace net {

namespace {

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// strchr also finds the terminator, so without the first test a NUL would count as reserved.
bool isReserved(char c) { return c != 0 && std::strchr(":/?#[]@$&'()*+,;=", c) != nullptr; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first "/", "?" or "#" of the text, else its end: a "/" in the query or fragment ends
// nothing before it.
const char* delimiterSearch(const char* text) { return text + std::strcspn(text, "/?#"); }

// Every "%" of the run is followed by two hexadecimal digits inside it (RFC 3986, 2.1).
bool hasWholePercentTriplets(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '%') continue;
    // For "%4" the length is 2 and i + 2 = 2, so the triplet is refused before anything past the
    // run is read.
    if (i + 2 >= length || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
    i += 2;
  }
  return true;
}

// A component of a split URI: unreserved characters and whole percent triplets.
bool isComponentText(const char* text, size_t length, uint32_t maximum) {
  // An empty run fails too, because isUnreservedURIText refuses length 0.
  return isUnreservedURIText(text, static_cast<uint32_t>(length), maximum) &&
         hasWholePercentTriplets(text, length);
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Writes length + 1 bytes, so callers check the length against the limit of the array first.
void copyRun(char* destination, const char* begin, size_t length) {
  std::memcpy(destination, begin, length);
  destination[length] = 0;
}

}  // namespace

bool isUnreservedURIText(const char* text, uint32_t length, uint32_t maximum) {
  if (length == 0 || length > maximum) return false;
  for (uint32_t i = 0; i < length; ++i) {
    if (!isUnreserved(text[i]) && text[i] != '%') return false;
  }
  return true;
}

bool isValidURIText(const char* text) {
  if (!text) return false;
  const size_t length = std::strlen(text);
  if (length == 0 || length > 255) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!isUnreserved(text[i]) && !isReserved(text[i]) && text[i] != '%') return false;
  }
  return true;
}

// Appends to the two counters without resetting them, so out must arrive with both at 0. After a
// false return it may hold the pieces read so far.
bool parseURI(const char* text, URIComponents* out) {
  const char* colon = std::strchr(text, ':');
  if (!colon || colon[1] != '/' || colon[2] != '/') return false;
  const size_t schemeLength = static_cast<size_t>(colon - text);
  // A scheme starts with a letter (RFC 3986, 3.1).
  if (!isLetter(text[0]) || !isComponentText(text, schemeLength, URI_MAX_SCHEME)) return false;
  copyRun(out->scheme, text, schemeLength);

  const char* authority = colon + 3;
  const char* delimiter = delimiterSearch(authority);
  const size_t authorityLength = static_cast<size_t>(delimiter - authority);
  if (authorityLength > URI_MAX_AUTHORITY) return false;
  for (size_t i = 0; i < authorityLength; ++i) {
    const char c = authority[i];
    if (!isUnreserved(c) && c != '%' && c != ':' && c != '@') return false;
  }
  if (!hasWholePercentTriplets(authority, authorityLength)) return false;
  copyRun(out->authority, authority, authorityLength);

  while (*delimiter == '/') {
    const char* segment = delimiter + 1;
    delimiter = delimiterSearch(segment);
    const size_t length = static_cast<size_t>(delimiter - segment);
    // Empty segments are dropped: /x//y/ gives x and y.
    if (length == 0) continue;
    if (out->numPathSegments == URI_MAX_SEGMENTS) return false;
    if (!isComponentText(segment, length, URI_MAX_SEGMENT)) return false;
    copyRun(out->pathSegments[out->numPathSegments++], segment, length);
  }

  if (*delimiter == '?') {
    const char* param = delimiter + 1;
    for (;;) {
      const size_t length = std::strcspn(param, "&#");
      const char* equals = static_cast<const char*>(std::memchr(param, '=', length));
      // A parameter needs a key, an "=" and a value, so a lone "?" fails here and "a=" fails the
      // component test below.
      if (!equals) return false;
      const size_t keyLength = static_cast<size_t>(equals - param);
      // For a=1&b=2 the first run has length 3 and a key of 1, which leaves 3 - 1 - 1 = 1 for the
      // value.
      const size_t valueLength = length - keyLength - 1;
      if (out->numQueryParams == URI_MAX_PARAMS) return false;
      if (!isComponentText(param, keyLength, URI_MAX_PARAM) ||
          !isComponentText(equals + 1, valueLength, URI_MAX_PARAM)) {
        return false;
      }
      URIQueryParam& target = out->queryParams[out->numQueryParams++];
      copyRun(target.key, param, keyLength);
      copyRun(target.value, equals + 1, valueLength);
      delimiter = param + length;
      if (*delimiter != '&') break;
      param = delimiter + 1;
    }
  }

  if (*delimiter == '#') {
    const char* fragment = delimiter + 1;
    const size_t length = std::strlen(fragment);
    // The fragment is checked for length alone; its characters are taken as they are.
    if (length > URI_MAX_FRAGMENT) return false;
    copyRun(out->fragment, fragment, length);
    delimiter = fragment + length;
  }
  return *delimiter == 0;
}

// Returns the count without the terminator. A "%" without two hexadecimal digits is copied as it
// is, and %00 becomes a NUL inside the text, so the count can exceed strlen. Text that does not
// fit is cut without notice; size must be at least 1.
uint32_t percentDecode(const char* source, char* destination, uint32_t size) {
  uint32_t written = 0;
  while (*source && written + 1 < size) {
    int high;
    int low;
    // The tests stop at the first failure, so a "%" at the end of the text does not lead to a read
    // past the terminator.
    if (source[0] == '%' && (high = hexValue(source[1])) >= 0 && (low = hexValue(source[2])) >= 0) {
      destination[written++] = static_cast<char>(high * 16 + low);
      source += 3;
    } else {
      destination[written++] = *source++;
    }
  }
  destination[written] = 0;
  return written;
}

bool percentEncode(const char* source, char* destination, uint32_t size) {
  if (size == 0) return false;
  static const char digits[] = "0123456789ABCDEF";
  uint32_t written = 0;
  for (; *source; ++source) {
    // Unsigned, so that bytes from 0x80 up give a table index of 8 to 15 and not a negative one.
    const auto byte = static_cast<unsigned char>(*source);
    const uint32_t need = isUnreserved(*source) ? 1 : 3;
    // A triplet is written whole or not at all: "@" becomes %40 and needs size 4 with the
    // terminator.
    if (written + need + 1 > size) {
      destination[written] = 0;
      return false;
    }
    if (need == 1) {
      destination[written++] = *source;
    } else {
      destination[written++] = '%';
      destination[written++] = digits[byte >> 4];
      destination[written++] = digits[byte & 15];
    }
  }
  destination[written] = 0;
  return true;
}

}  // namespace net
