#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Datagrams of the network scan and of requests by MAC (README.md), shared by the library and
// the device simulator.
namespace xcmplus {

constexpr uint8_t BY_MAC_REQUEST = 1;
constexpr uint8_t BY_MAC_COMMAND = 2;   // no answer expected
constexpr uint8_t BY_MAC_REPLY = 3;

struct ScanRequestView {
  uint16_t id = 0;
  uint8_t code = 0;
  uint8_t hops = 0;
};

struct ScanReplyView {
  uint16_t id = 0;
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
};

// value is the request's value, or the error code of a reply.
struct ByMacDatagram {
  uint16_t id = 0;
  uint8_t kind = 0;
  uint8_t mac[6] = {};
  uint16_t line = 0;
  uint32_t command = 0;
  uint32_t value = 0;
};

std::vector<uint8_t> encodeScanRequest(uint16_t id, uint8_t code, uint8_t hops);
bool decodeScanRequest(const uint8_t* data, size_t size, ScanRequestView& out);
std::vector<uint8_t> encodeScanReply(uint16_t id, const void* payload, size_t size);
bool decodeScanReply(const uint8_t* data, size_t size, ScanReplyView& out);
std::vector<uint8_t> encodeByMac(const ByMacDatagram& d, const void* payload, size_t size);
bool decodeByMac(const uint8_t* data, size_t size, ByMacDatagram& out, const uint8_t*& payload,
                 size_t& payloadSize);

}  // namespace xcmplus
