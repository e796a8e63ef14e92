// Runs every address and URI parser over one outside text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/net/net_address.h"
#include "foundation/net/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The copy adds the terminating NUL that raw input lacks; a NUL inside the input ends the text
  // early for every parser below.
  const char* input = text.c_str();

  net::URIComponents uri{};
  net::parseURI(input, &uri);
  if (uri.numPathSegments > net::URI_MAX_SEGMENTS || uri.numQueryParams > net::URI_MAX_PARAMS) {
    __builtin_trap();
  }
  net::isValidURIText(input);
  net::isUnreservedURIText(input, static_cast<uint32_t>(std::strlen(input)), 30);

  net::NetAddress address;
  const char* rest = address.parseURL(input);
  // The returned pointer must lie within the text; pointing at its terminator, with nothing left
  // over, is allowed.
  if (rest < input || rest > input + std::strlen(input)) __builtin_trap();
  if (std::strlen(address.hostname) > net::MAX_HOSTNAME_LENGTH ||
      std::strlen(address.user) > net::MAX_USERNAME_STRING_LENGTH_FW ||
      std::strlen(address.password) > net::MAX_PASSWORD_STRING_LENGTH) {
    __builtin_trap();
  }
  char url[256];
  address.toURL(url, sizeof(url), true);
  // The same address again under a limit of 20 bytes, which a longer one does not fit.
  address.toURL(url, 20, false);

  char decoded[44];
  // The returned length must leave room for the terminator: 43 is the most that passes for this
  // 44-byte buffer.
  if (net::percentDecode(input, decoded, sizeof(decoded)) >= sizeof(decoded)) __builtin_trap();
  char encoded[64];
  net::percentEncode(input, encoded, sizeof(encoded));
  uint8_t bytes[4];
  net::isIPv4Address(input, bytes, 0);
  return 0;
}
