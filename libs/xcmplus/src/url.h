#pragma once

#include <cstdint>
#include <string>

namespace xcmplus {

// A device URL taken apart: scheme://[user[:password]@]host[:port][/path]. User and password
// are percent-decoded. Plain schemes: http, xcm; secure: https, xcms.
struct DeviceUrl {
  bool valid = false;
  bool secure = false;
  std::string user;
  std::string password;
  std::string host;      // without the brackets of an IPv6 literal
  uint16_t port = 0;
  std::string safe;      // scheme://host:port, for logs and keys; never holds credentials
};

DeviceUrl parseDeviceUrl(const char* text);

}  // namespace xcmplus
