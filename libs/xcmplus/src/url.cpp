/*
 * Splits a device URL into scheme, credentials, host and port, and rebuilds a form without
 * credentials for logs. parseDeviceUrl works in steps: the scheme sets security and default port,
 * then the path is dropped, then credentials are decoded, then host and port are separated. valid
 * is set last, so a failed parse can leave other fields filled and callers must check it first.
 */
#include "url.h"

#include <cstdlib>
#include <cstring>

#include "xcmplus/xcm_protocol.h"

namespace xcmplus {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool percentDecode(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      if (i + 2 >= in.size()) {
        return false;
      }
      int hi = hexValue(in[i + 1]);
      int lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) {
        return false;
      }
      // For %41 the digits 4 and 1 give 4 << 4 | 1 = 0x41, the letter A.
      out.push_back(static_cast<char>(hi << 4 | lo));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return true;
}

}  // namespace

DeviceUrl parseDeviceUrl(const char* text) {
  DeviceUrl url;
  if (!text) {
    return url;
  }
  std::string s(text);
  size_t schemeEnd = s.find("://");
  if (schemeEnd == std::string::npos) {
    return url;
  }
  std::string scheme = s.substr(0, schemeEnd);
  for (char& c : scheme) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  uint16_t defaultPort;
  if (scheme == "http") {
    defaultPort = 80;
  } else if (scheme == "https") {
    url.secure = true;
    defaultPort = 443;
  } else if (scheme == "xcm") {
    defaultPort = protocol::PORT_PROTOCOL;
  } else if (scheme == "xcms") {
    url.secure = true;
    defaultPort = protocol::PORT_PROTOCOL;
  } else {
    return url;
  }
  std::string rest = s.substr(schemeEnd + 3);
  // The path goes first so that an @ in it is not taken for the end of the credentials.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // The last @ counts: user:p@q@cam gives the credentials user:p@q and the host cam.
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string credentials = rest.substr(0, at);
    rest = rest.substr(at + 1);
    size_t colon = credentials.find(':');
    if (!percentDecode(credentials.substr(0, colon), url.user)) {
      return url;
    }
    if (colon != std::string::npos && !percentDecode(credentials.substr(colon + 1), url.password)) {
      return url;
    }
  }
  std::string portText;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) {
      return url;
    }
    url.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') {
        return url;
      }
      portText = rest.substr(close + 2);
    }
  } else {
    // An IPv6 address needs brackets: fe80::1 alone would give the host fe80 and the port text :1,
    // which is rejected below.
    size_t colon = rest.find(':');
    url.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      portText = rest.substr(colon + 1);
    }
  }
  if (url.host.empty()) {
    return url;
  }
  url.port = defaultPort;
  // An empty port after the colon, as in cam:, keeps the default.
  if (!portText.empty()) {
    char* end = nullptr;
    long port = std::strtol(portText.c_str(), &end, 10);
    if (*end != '\0' || port <= 0 || port > 65535) {
      return url;
    }
    url.port = static_cast<uint16_t>(port);
  }
  bool v6 = url.host.find(':') != std::string::npos;
  url.safe = scheme + "://" + (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
  url.valid = true;
  return url;
}

}  // namespace xcmplus
