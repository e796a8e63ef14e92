#pragma once

#include <cstddef>
#include <cstdint>

namespace lby {

constexpr uint32_t REMOTE_LINE_ADDRESS_BYTES = 64;
constexpr uint32_t REMOTE_LINE_EXTRA_BYTES = 104;
constexpr uint32_t REMOTE_LINE_NAME_BYTES = 64;

// The device behind one line of a transcoder site, as its line information reply names it.
struct RemoteLineInfo {
  uint8_t mac[6];
  uint16_t localHttpPort;
  uint16_t externalHttpPort;
  uint16_t localHttpsPort;
  uint16_t externalHttpsPort;
  uint8_t ipv4[4];
  uint8_t ipv6[16];
  char16_t name[65];  // empty when the reply names none
};

// Reads a line information reply (big-endian); false when it names no device: too short, a
// count below 2, a text longer than its field, or an address that is neither a valid IPv4 nor a
// non-zero IPv6 address. Any thread.
bool readRemoteLineInfo(const uint8_t* bytes, size_t size, RemoteLineInfo* info);

// True for a product text whose characters 5 and 6 are "F" and one of "C", "8", "9": a recorder.
bool isRecorderProduct(const char* product);

}  // namespace lby
