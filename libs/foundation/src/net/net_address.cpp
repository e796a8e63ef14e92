/*
 * Holds one HTTP endpoint (host, port, credentials and a secure flag) in fixed arrays and converts
 * it from and to URL text. parseURL hands the splitting to parseAddress, and toURL rebuilds the
 * text from the same fields, percent-encoding the credentials that parsing decoded. setHost resets
 * the whole address, so setCredentials has to come after it. Two free functions convert IPv4
 * addresses from and to dotted text.
 */
#include "foundation/net/net_address.h"

#include <cstdio>
#include <cstring>

#include "foundation/net/uri.h"

namespace net {

namespace {

// Copies text into destination of size bytes; false (and cut, terminated) when it does not fit.
bool appendText(char* destination, uint32_t size, uint32_t* length, const char* text) {
  for (; *text; ++text) {
    // One byte stays reserved for the terminator: with size 4, "abcd" is cut to "abc" when the
    // length reaches 3.
    if (*length + 1 >= size) {
      destination[*length] = 0;
      return false;
    }
    destination[(*length)++] = *text;
  }
  destination[*length] = 0;
  return true;
}

}  // namespace

void NetAddress::init() {
  hostname[0] = 0;
  port = 0;
  user[0] = 0;
  password[0] = 0;
  flags = 0;
}

bool NetAddress::setHost(const char* host, uint16_t newPort) {
  // Resetting first means that a host that is too long leaves an empty address, not the previous
  // one.
  init();
  const size_t length = host ? std::strlen(host) : 0;
  if (length > MAX_HOSTNAME_LENGTH) return false;
  std::memcpy(hostname, host ? host : "", length + 1);
  port = newPort;
  return true;
}

bool NetAddress::setCredentials(const char* newUser, const char* newPassword, bool secure) {
  if (!newUser) newUser = "";
  if (!newPassword) newPassword = "";
  const size_t userLength = std::strlen(newUser);
  const size_t passwordLength = std::strlen(newPassword);
  // Both lengths are checked before either copy, so a refusal leaves the old user, password and
  // flag in place.
  if (userLength > MAX_USER_LENGTH || passwordLength > MAX_PASSWORD_STRING_LENGTH) return false;
  std::memcpy(user, newUser, userLength + 1);
  std::memcpy(password, newPassword, passwordLength + 1);
  flags = secure ? (flags | NAF_Secure) : (flags & ~uint32_t(NAF_Secure));
  return true;
}

const char* NetAddress::parseURL(const char* url) {
  hostname[0] = 0;
  if (!url) {
    flags = 0;
    return nullptr;
  }
  uint32_t parsedFlags = 0;
  const char* rest = parseAddress(url, hostname, &port, user, sizeof(user), password,
                                  sizeof(password), &parsedFlags);
  // Of the parsed flags, just the secure bit is kept. A refused URL shows as an empty hostname,
  // with rest at the end of the text.
  flags = parsedFlags & NAF_Secure;
  return rest;
}

bool NetAddress::toURL(char* destination, uint32_t size, bool withCredentials) const {
  if (size == 0) return false;
  destination[0] = 0;
  if (!hostname[0]) return false;
  uint32_t length = 0;
  bool fits = appendText(destination, size, &length, isSecure() ? "https://" : "http://");
  if (withCredentials && user[0]) {
    // Each byte may become three characters.
    char encodedUser[sizeof(user) * 3];
    char encodedPassword[sizeof(password) * 3];
    percentEncode(user, encodedUser, sizeof(encodedUser));
    percentEncode(password, encodedPassword, sizeof(encodedPassword));
    // After the first piece that does not fit, fits stays false and nothing more is appended.
    // Encoding keeps a password such as a@b, written a%40b, from moving the end of the user
    // information.
    fits = fits && appendText(destination, size, &length, encodedUser) &&
           appendText(destination, size, &length, ":") &&
           appendText(destination, size, &length, encodedPassword) &&
           appendText(destination, size, &length, "@");
  }
  fits = fits && appendText(destination, size, &length, hostname);
  if (port != 0) {
    char suffix[8];
    std::snprintf(suffix, sizeof(suffix), ":%u", static_cast<unsigned>(port));
    fits = fits && appendText(destination, size, &length, suffix);
  }
  return fits && length > 0;
}

bool ipv4ToString(const uint8_t address[4], char* destination, uint32_t size) {
  const int written = std::snprintf(destination, size, "%d.%d.%d.%d", address[0], address[1],
                                    address[2], address[3]);
  return written > 0 && static_cast<uint32_t>(written) < size;
}

bool isIPv4Address(const char* text, uint8_t out[4], int mode) {
  if (!text) return false;
  for (const char* p = text; *p; ++p) {
    if (*p != '.' && (*p < '0' || *p > '9')) return false;
  }
  unsigned values[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != '.') return false;
      ++p;
    }
    if (*p < '0' || *p > '9') return false;
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      if (value > 255) return false;
      ++p;
    }
    values[i] = value;
  }
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(values[i]);
  const bool any = values[0] == 0 && values[1] == 0 && values[2] == 0 && values[3] == 0;
  const bool broadcast = values[0] == 255 && values[1] == 255 && values[2] == 255 && values[3] == 255;
  if (mode == IPV4_RefuseAny) return !any;
  if (mode == IPV4_RefuseBroadcast) return !broadcast;
  return !any && !broadcast;
}

}  // namespace net
