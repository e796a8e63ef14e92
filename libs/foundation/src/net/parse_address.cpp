/*
 * Splits a URL or a bare host into scheme, credentials, host and port in one pass from left to
 * right. parseAddress moves p over each part, takes a port from the scheme, lets a written port
 * replace it, and returns the position where it stopped. The host is tried as a bracketed IPv6
 * literal, then as a dotted IPv4 address, and is otherwise taken as a name. Refusals go through
 * one lambda, so a caller then sees empty outputs and a pointer to the end of the text.
 */
#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "foundation/net/net_address.h"
#include "foundation/net/uri.h"
#include "foundation/platform/fatal_assert.h"

namespace net {

namespace {

// Longest encoded forms of user and password that are looked at.
constexpr size_t MAX_ENCODED_USER = 57;
// Also sizes the two buffers in decodeCredential, so it must not become smaller than
// MAX_ENCODED_USER.
constexpr size_t MAX_ENCODED_PASSWORD = 129;

// Schemes are case-insensitive (RFC 3986, 3.1).
bool startsWith(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// What may follow a host or a port: the end of the authority.
bool isDelimiter(char c) { return c == 0 || c == '/' || c == '?' || c == '#'; }

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The length of the bracketed IPv6 literal at p ("[" to "]" included, with an RFC 6874 zone
// "%25" and unreserved or percent-encoded characters), or 0 when it is unclosed, empty or not an
// IPv6 address.
size_t bracketedLength(const char* p) {
  const char* close = std::strchr(p, ']');
  const size_t authority = std::strcspn(p, "/?#");
  // The bracket has to close inside the authority; a "]" in the path or query does not count.
  if (!close || static_cast<size_t>(close - p) > authority) return 0;
  const char* zone = std::strstr(p, "%25");
  const char* addressEnd = zone && zone < close ? zone : close;
  // For [fe80::1%25eth0] the zone starts at offset 8, so the address has 8 - 1 = 7 characters and
  // the result is 16.
  const size_t addressLength = static_cast<size_t>(addressEnd - p - 1);
  char address[INET6_ADDRSTRLEN];
  // INET6_ADDRSTRLEN already counts the terminator, hence the >= test.
  if (addressLength == 0 || addressLength >= sizeof(address)) return 0;
  std::memcpy(address, p + 1, addressLength);
  address[addressLength] = 0;
  in6_addr parsed;
  if (inet_pton(AF_INET6, address, &parsed) != 1) return 0;
  if (addressEnd == zone) {
    const char* z = zone + 3;
    if (z == close) return 0;
    while (z < close) {
      if (*z == '%') {
        // The "]" at close is no hexadecimal digit, so a cut triplet is refused before z can pass
        // close.
        if (!isHexDigit(z[1]) || !isHexDigit(z[2])) return 0;
        z += 3;
      } else if (isUnreserved(*z)) {
        ++z;
      } else {
        return 0;
      }
    }
    if (z != close) return 0;
  }
  return static_cast<size_t>(close - p) + 1;
}

// Decodes [begin, begin + length) into out; false when it does not fit within maximum characters
// or decodes to a NUL.
bool decodeCredential(const char* begin, size_t length, char* out, uint32_t maximum) {
  char encoded[MAX_ENCODED_PASSWORD + 1];
  // No bound is checked here: callers must have limited length to MAX_ENCODED_PASSWORD.
  std::memcpy(encoded, begin, length);
  encoded[length] = 0;
  char decoded[MAX_ENCODED_PASSWORD + 1];
  const uint32_t count = percentDecode(encoded, decoded, sizeof(decoded));
  // percentDecode counts a decoded %00 as a character while strlen stops at it: a%00b gives 3
  // against 1.
  if (count > maximum || std::strlen(decoded) != count) return false;
  std::memcpy(out, decoded, count + 1);
  return true;
}

// Reads "%d.%d.%d.%d" with blanks before each number; every number at most 255.
const char* readDottedQuad(const char* p, unsigned values[4]) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != '.') return nullptr;
      ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return nullptr;
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      // Testing inside the loop keeps value at 2559 or less, however many digits follow.
      if (value > 255) return nullptr;
      ++p;
    }
    values[i] = value;
  }
  return p;
}

}  // namespace

const char* parseAddress(const char* url, char* hostname, uint16_t* port, char* user,
                         uint32_t userSize, char* password, uint32_t passwordSize, uint32_t* flags) {
  uint32_t found = 0;
  *port = 0;
  const char* p = url;
  if (startsWith(p, "http://")) {
    *port = 80;
    found = NAF_HttpScheme;
    p += 7;
  } else if (startsWith(p, "https://")) {
    *port = 443;
    found = NAF_HttpScheme | NAF_Secure;
    p += 8;
  } else if (startsWith(p, "xcmp://")) {
    *port = 1756;
    p += 7;
  }
  const bool readCredentials = user && password;
  if (user) user[0] = 0;
  if (password) password[0] = 0;
  hostname[0] = 0;

  // The host may already be copied when a bad port turns up, so everything written so far is
  // cleared again.
  auto refuse = [&]() {
    hostname[0] = 0;
    if (user) user[0] = 0;
    if (password) password[0] = 0;
    *port = 0;
    if (flags) *flags = 0;
    return url + std::strlen(url);
  };

  // User information belongs to the authority: an "@" in the path or query is not one. It ends
  // at the last "@" of the authority, so the host never holds one.
  const size_t authorityLength = std::strcspn(p, "/?#");
  const char* at = static_cast<const char*>(memrchr(p, '@', authorityLength));
  if (at) {
    found |= NAF_UserInfo;
    if (readCredentials) {
      FATAL_ASSERT(userSize >= net::MAX_USERNAME_STRING_LENGTH_FW &&
                   passwordSize >= net::MAX_PASSWORD_STRING_LENGTH);
      // The first colon splits, so u:p:w@h gives the user u and the password p:w.
      const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(at - p)));
      const size_t userLength = static_cast<size_t>((colon ? colon : at) - p);
      if (userLength > MAX_ENCODED_USER) return refuse();
      // The - 1 leaves room for the terminator that decodeCredential copies along with the text.
      const uint32_t userMaximum = userSize - 1 < MAX_USERNAME_STRING_LENGTH_FW
                                       ? userSize - 1 : MAX_USERNAME_STRING_LENGTH_FW;
      if (!decodeCredential(p, userLength, user, userMaximum)) return refuse();
      if (p[userLength] == ':') {
        const char* passwordBegin = p + userLength + 1;
        const size_t passwordLength = static_cast<size_t>(at - passwordBegin);
        if (passwordLength > MAX_ENCODED_PASSWORD) return refuse();
        const uint32_t passwordMaximum = passwordSize - 1 < MAX_PASSWORD_STRING_LENGTH
                                             ? passwordSize - 1 : MAX_PASSWORD_STRING_LENGTH;
        if (!decodeCredential(passwordBegin, passwordLength, password, passwordMaximum)) {
          return refuse();
        }
      }
    }
    // The user information is skipped even when the caller passed no buffers for it.
    p = at + 1;
  }

  unsigned quad[4];
  const char* afterQuad = nullptr;
  if (*p == '[') {
    const size_t length = bracketedLength(p);
    if (length == 0 || length > MAX_HOSTNAME_LENGTH) return refuse();
    if (!isDelimiter(p[length]) && p[length] != ':') return refuse();
    // The brackets stay in hostname, which lets toURL append a port without mixing it up with the
    // address.
    std::memcpy(hostname, p, length);
    hostname[length] = 0;
    found |= NAF_IPv6;
    p += length;
  } else if ((afterQuad = readDottedQuad(p, quad)) != nullptr &&
             (isDelimiter(*afterQuad) || *afterQuad == ':')) {
    std::snprintf(hostname, MAX_HOSTNAME_LENGTH + 1, "%u.%u.%u.%u", quad[0], quad[1], quad[2],
                  quad[3]);
    found |= NAF_IPv4;
    p = afterQuad;
  } else {
    const size_t run = std::strcspn(p, "/:?#");
    if (run > MAX_HOSTNAME_LENGTH) return refuse();
    std::memcpy(hostname, p, run);
    hostname[run] = 0;
    // An empty host is not refused; it leaves hostname empty and sets no host flag.
    if (run) found |= NAF_HostName;
    p += run;
  }

  // A colon that ends the text is left unread, and the port of the scheme stands.
  if (p[0] == ':' && p[1] != 0) {
    found |= NAF_ExplicitPort;
    ++p;
    if (*p >= '0' && *p <= '9') {
      uint32_t value = 0;
      while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        // The limit is tested after each digit, so value is at most 655359 here and cannot
        // overflow.
        if (value > 65535) return refuse();
        ++p;
      }
      if (!isDelimiter(*p)) return refuse();
      *port = static_cast<uint16_t>(value);
    }
  }
  if (flags) *flags = found;
  return p;
}

}  // namespace net
