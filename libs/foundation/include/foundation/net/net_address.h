#pragma once

#include <cstdint>

namespace net {

// The longest user name and password that a URL may carry.
constexpr uint32_t MAX_USERNAME_STRING_LENGTH_FW = 19;
constexpr uint32_t MAX_PASSWORD_STRING_LENGTH = 43;

constexpr uint32_t MAX_HOSTNAME_LENGTH = 127;
constexpr uint32_t MAX_USER_LENGTH = 63;

// Flags that parseAddress reports; only NAF_Secure is kept in a NetAddress.
enum NetAddressFlags : uint32_t {
  NAF_Secure = 1,        // "https://"
  NAF_IPv6 = 2,          // bracketed IPv6 literal
  NAF_IPv4 = 4,          // dotted IPv4 literal
  NAF_HostName = 8,      // non-empty host name
  NAF_UserInfo = 16,     // "@" after the scheme
  NAF_HttpScheme = 32,   // "http://" or "https://"
  NAF_ExplicitPort = 64, // ":" and something after the host
};

// Host, port, credentials and the secure-scheme flag of one connection. A value type without
// locks. The password is a secret: a URL formatted with credentials is for building a request
// only and is never printed or stored.
struct NetAddress {
  char hostname[MAX_HOSTNAME_LENGTH + 1];
  uint16_t port;
  char user[MAX_USER_LENGTH + 1];
  char password[MAX_PASSWORD_STRING_LENGTH + 1];
  uint32_t flags;

  void init();
  // Copies the host (false and an empty record when it is longer than 127 characters), sets the
  // port and clears credentials and flags.
  bool setHost(const char* host, uint16_t port);
  // False and nothing changed when user or password is too long; null means empty.
  bool setCredentials(const char* user, const char* password, bool secure);
  bool isValid() const { return hostname[0] != 0; }
  // Parses a URL into the record and returns the rest after host and port (null for null).
  const char* parseURL(const char* url);
  // "scheme://host[:port]"; with credentials "scheme://user:password@host[:port]" with the
  // user information percent-encoded. False (and cut) when it does not fit or the host is empty.
  bool toURL(char* destination, uint32_t size, bool withCredentials) const;
  bool isSecure() const { return (flags & NAF_Secure) != 0; }
};

// Writes "%d.%d.%d.%d"; always true (false only when the destination cannot hold it).
bool ipv4ToString(const uint8_t address[4], char* destination, uint32_t size);

// Modes of isIPv4Address: which of 0.0.0.0 and 255.255.255.255 are refused.
enum IPv4CheckMode : int {
  IPV4_RefuseBoth = 0,
  IPV4_RefuseAny = 1,       // refuses 0.0.0.0 only
  IPV4_RefuseBroadcast = 2, // refuses 255.255.255.255 only
};
bool isIPv4Address(const char* text, uint8_t out[4], int mode);

// Splits a URL into host (128 bytes), port and credentials and returns the rest after host and
// port. User and password are read only when both outputs are given; their sizes must be at
// least MAX_USERNAME_STRING_LENGTH_FW + 1 and MAX_PASSWORD_STRING_LENGTH + 1. Schemes match in
// any case; the user information ends at the last "@" of the authority; a dotted IPv4 host counts
// only when ":", "/", "?", "#" or the end follows it; a bracketed host runs to its "]" (an RFC 6874
// zone included) and must hold an IPv6 address. A URL whose host, port, user or password does not
// fit, whose brackets are unclosed, empty or hold no IPv6 address, or whose port is followed by
// anything but the end of the authority gives an empty host and empty credentials.
const char* parseAddress(const char* url, char* hostname, uint16_t* port, char* user,
                         uint32_t userSize, char* password, uint32_t passwordSize, uint32_t* flags);

}  // namespace net
