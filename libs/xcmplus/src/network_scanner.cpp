/*
 * Offers scans and requests addressed by MAC as plain calls that pass straight on to the one
 * ScanService. The methods keep no state of their own; they fill in the datagram kind and fixed
 * arguments where needed and give back the number ScanService returns.
 */
#include "xcmplus/network_scanner.h"

#include "scan_service.h"
#include "xcmplus/scan_datagram.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace xcmplus {

uint16_t NetworkScanner::triggerScan(uint8_t code, uint8_t hops, uint32_t, MessageCallback callback,
                                     void* context) {
  return ScanService::get().triggerScan(code, hops, callback, context);
}

uint16_t NetworkScanner::sendRequest(uint32_t timeoutMs, const uint8_t mac[6], uint32_t command,
                                     uint32_t value, uint16_t line, const XcmOutputStream& payload,
                                     MessageCallback callback, void* context) {
  return ScanService::get().sendByMac(timeoutMs, mac, BY_MAC_REQUEST, command, value, line,
                                      payload.data(), payload.size(), callback, context);
}

// Goes out as BY_MAC_COMMAND with a time-out of 0 and no callback, so the caller hears of no
// answer through this call; sendRequest takes a callback for that.
uint16_t NetworkScanner::setCommand(const uint8_t mac[6], uint32_t command,
                                    const XcmOutputStream& payload) {
  return ScanService::get().sendByMac(0, mac, BY_MAC_COMMAND, command, 0, 0, payload.data(),
                                      payload.size(), nullptr, nullptr);
}

uint16_t NetworkScanner::setIpAddress(const uint8_t mac[6], uint32_t address, uint32_t mask,
                                      uint32_t gateway, bool dhcp, MessageCallback callback,
                                      void* context) {
  XcmOutputStream payload;
  // The payload is 13 bytes in fixed order: three 32-bit values (12) and one flag byte. The three
  // values are written even when dhcp is true.
  payload.writeU32(address).writeU32(mask).writeU32(gateway).writeU8(dhcp ? 1 : 0);
  return ScanService::get().sendByMac(5000, mac, BY_MAC_REQUEST, protocol::CMD_SET_IP_ADDRESS, 0,
                                      0, payload.data(), payload.size(), callback, context);
}

}  // namespace xcmplus
