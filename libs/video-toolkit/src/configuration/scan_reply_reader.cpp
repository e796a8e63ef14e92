/*
 * Parses the XML text that answers a device scan into a DiscoveredDevice. parseScanReply copies
 * the reply into a local buffer, finds the device node under root and hands it to readDevice,
 * which fills the fields element by element through the small readers before it. The parse leaves
 * values unterminated, so the readers go by value_size or take a bounded copy first. Elements of
 * the device are optional; without a device node the reply is refused.
 */
#include <arpa/inet.h>
#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <cstring>
#include <exception>

#include "video/configuration/device_discovery_manager.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcmutils.h"

namespace cfg {

namespace {

using Node = rapidxml::xml_node<char>;

// The length 0 makes rapidxml measure the name itself, and false ignores letter case, so "XCMPort"
// also finds an element spelled xcmport.
const Node* child(const Node* parent, const char* name) {
  return parent->first_node(name, 0, false);
}

// Longer text is cut to fit and the result is terminated. The capacity must be at least 1, since
// capacity - 1 would wrap at 0.
void copyText(const Node* node, char* out, size_t capacity) {
  size_t n = node->value_size() < capacity - 1 ? node->value_size() : capacity - 1;
  std::memcpy(out, node->value(), n);
  out[n] = 0;
}

// The element's text as a terminated string of at most 63 characters, for the number and
// address readers.
struct ShortText {
  char text[64];
  explicit ShortText(const Node* node) { copyText(node, text, sizeof text); }
};

uint32_t readIPv4(const Node* node) {
  ShortText t(node);
  in_addr a{};
  return inet_pton(AF_INET, t.text, &a) == 1 ? ntohl(a.s_addr) : 0;
}

// Reads leading digits only: "80x" gives 80, while an empty text and "65536" both give 0.
uint16_t readPort(const Node* node) {
  ShortText t(node);
  unsigned long v = 0;
  for (const char* p = t.text; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<unsigned long>(*p - '0');
    // Tested after each digit, so a long run of digits cannot overflow v.
    if (v > 0xffff) {
      return 0;
    }
  }
  return static_cast<uint16_t>(v);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool readCapabilities(const Node* node, video::DeviceDetails& caps) {
  if (!node) {
    return false;
  }
  const char* text = node->value();
  // An odd last digit is dropped: "0a1" yields the single byte 0x0a.
  size_t pairs = node->value_size() / 2;
  std::vector<uint8_t> bytes(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    int high = hexDigit(text[2 * i]);
    int low = hexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  xcmplus::XcmInputStream in(bytes.data(), bytes.size());
  try {
    return xcmutils::parseCapabilityList(in, caps, 0);
  } catch (const std::exception&) {
    return false;
  }
}

bool readDevice(const Node* device, DiscoveredDevice& out) {
  if (const Node* n = child(device, "friendlyName")) copyText(n, out.friendlyName, sizeof out.friendlyName);
  if (const Node* n = child(device, "unitName")) copyText(n, out.unitName, sizeof out.unitName);
  // The exact length guarantees that the version text at offset 9 exists.
  if (const Node* n = child(device, "serialNumber"); n && n->value_size() == 17) {
    ShortText t(n);
    xcmutils::parseHexByte(t.text, out.productCode);   // characters 4 and 5
    xcmutils::parseVersionString(t.text + 9, out.firmwareVersion);
  }
  if (const Node* n = child(device, "physAddress")) {
    ShortText t(n);
    unsigned m[6];
    // Catches trailing text: "00-11-22-33-44-55" converts six items, one more character makes it
    // seven and the address is ignored.
    char tail;
    if (std::sscanf(t.text, "%2x-%2x-%2x-%2x-%2x-%2x%c", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5],
                    &tail) == 6) {
      for (int i = 0; i < 6; ++i) out.mac[i] = static_cast<uint8_t>(m[i]);
    }
  }
  if (const Node* n = child(device, "unitIPAddress")) out.ipv4 = readIPv4(n);
  if (const Node* n = child(device, "unitSubnetMask")) out.subnetMask = readIPv4(n);
  if (const Node* n = child(device, "unitGatewayIp")) out.gateway = readIPv4(n);
  if (const Node* n = child(device, "unitIPV6Address")) {
    ShortText t(n);
    in6_addr a{};
    if (inet_pton(AF_INET6, t.text, &a) == 1) std::memcpy(out.ipv6, &a, 16);
  }
  if (const Node* n = child(device, "XCMPort")) out.protocolPort = readPort(n);
  if (const Node* n = child(device, "HTTPPort")) out.httpPort = readPort(n);
  if (const Node* n = child(device, "HTTPSPort")) out.httpsPort = readPort(n);
  // An element that is empty or starts with anything but '0' means on.
  if (const Node* n = child(device, "dhcp")) out.dhcp = !(n->value_size() > 0 && n->value()[0] == '0');
  if (const Node* n = child(device, "TvJpeg")) out.jpegThumbnails = readPort(n) == 1;
  if (!readCapabilities(child(device, "deviceCapabilities"), out.capabilities)) {
    // A parse that broke off may have filled part of the capabilities. The fallback needs the
    // product code and firmware version, so the serial number has to be read before this point.
    out.capabilities = video::DeviceDetails{};
    xcmutils::getProductCapabilities(out.productCode, out.capabilities);
    xcmutils::applyFirmwareCapabilities(out.productCode, out.firmwareVersion, out.capabilities);
  }
  return true;
}

}  // namespace

bool parseScanReply(const uint8_t* bytes, size_t size, DiscoveredDevice& out) {
  out = DiscoveredDevice{};
  // The reply is read as text up to its NUL, in a buffer of its own that the parser edits.
  char text[MAX_SCAN_REPLY_TEXT];
  xcmplus::XcmInputStream in(bytes, size);
  in.readString(text, sizeof text);
  char* start = text;
  // Skips a UTF-8 byte order mark. On an empty text the first test fails and the later bytes are
  // not looked at.
  if (static_cast<uint8_t>(start[0]) == 0xef && static_cast<uint8_t>(start[1]) == 0xbb &&
      static_cast<uint8_t>(start[2]) == 0xbf) {
    start += 3;
  }
  try {
    rapidxml::xml_document<char> document;
    document.parse<rapidxml::parse_non_destructive>(start);
    const Node* root = child(&document, "root");
    const Node* device = root ? child(root, "device") : nullptr;
    if (!device) {
      return false;
    }
    // The nodes point into text and document, which end with this call, so readDevice copies out
    // whatever it keeps.
    return readDevice(device, out);
  } catch (const std::exception&) {
    // rapidxml::parse_error, or the allocator's std::bad_alloc: the reply is dropped.
    out = DiscoveredDevice{};
    return false;
  }
}

}  // namespace cfg
