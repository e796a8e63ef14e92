#pragma once

#include <cstdint>

#include "xcmplus/xcm_header.h"

namespace xcmplus {

class XcmOutputStream;

// Reaches devices without a connection, over UDP: the scan and requests addressed by MAC. The
// datagrams go to every up interface's broadcast address and to the unicast targets of
// System::setScanTargets. Any thread may call it; callbacks run on library threads.
class NetworkScanner {
 public:
  // code 53 asks for the long reply (binary record and XML), any other code for the XML only.
  // One callback per reply (command protocol::CMD_SCAN_REPLY), then one with error 257 when the
  // scan window ends. A scan started while one runs for that context replaces it. Returns the
  // scan's id (never 0), which each of its callbacks carries as request id.
  static uint16_t triggerScan(uint8_t code, uint8_t hops, uint32_t flags, MessageCallback callback,
                              void* context);

  // A request to the device with that MAC; its reply, or error 257 after the time-out, carries the
  // returned id as the header's request id.
  static uint16_t sendRequest(uint32_t timeoutMs, const uint8_t mac[6], uint32_t command,
                              uint32_t value, uint16_t line, const XcmOutputStream& payload,
                              MessageCallback callback, void* context);
  // A write by MAC that expects no answer.
  static uint16_t setCommand(const uint8_t mac[6], uint32_t command, const XcmOutputStream& payload);
  // Gives the device with that MAC new IPv4 settings (addresses in host byte order).
  static uint16_t setIpAddress(const uint8_t mac[6], uint32_t address, uint32_t mask,
                               uint32_t gateway, bool dhcp, MessageCallback callback,
                               void* context);
};

}  // namespace xcmplus
