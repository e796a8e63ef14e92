/*
 * Compares a device with a record by host text and port, first for the local address and then for
 * the remote one; either match is enough. The record's secure flag picks the HTTPS or the HTTP
 * port for both. An empty host never matches, so two missing addresses do not make a pair.
 */
#include "app/devicetree/configuration/config_target_address.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "foundation/net/net_address.h"
#include "video/configuration/config_data.h"
#include "video/device/device.h"

namespace {

constexpr uint32_t MODE_LOCAL = 0;
constexpr uint32_t MODE_REMOTE = 1;

bool matches(const video::Device& device, uint32_t mode, const char* host, uint16_t port) {
  net::NetAddress address;
  if (!host[0] || !device.getUrlRecordForMode(address, mode)) return false;
  return std::strcmp(address.hostname, host) == 0 && address.port == port;
}

}  // namespace

bool isSameDeviceAddress(const video::Device& device, const cfg::DeviceConfigRecord& record) {
  const video::NetworkAccess& access = record.networkAccess;
  const bool secure = record.secure != 0;
  char host[256] = {};
  static const uint8_t zero[16] = {};
  if (access.localIPv4 != 0 && access.localIPv4 != 0xFFFFFFFFu) {
    std::snprintf(host, sizeof host, "%u.%u.%u.%u", access.localIPv4 >> 24, (access.localIPv4 >> 16) & 0xffu,
                  (access.localIPv4 >> 8) & 0xffu, access.localIPv4 & 0xffu);
  } else if (std::memcmp(access.localIPv6, zero, 16) != 0) {
    char text[INET6_ADDRSTRLEN] = {};
    // The comparison is textual, so the brackets are part of what has to match.
    if (inet_ntop(AF_INET6, access.localIPv6, text, sizeof text)) std::snprintf(host, sizeof host, "[%s]", text);
  }
  if (matches(device, MODE_LOCAL, host, secure ? access.localHttpsPort : access.localHttpPort)) return true;
  // The extra zero byte ends a host name that fills its whole field.
  char remote[sizeof access.remoteHost + 1] = {};
  std::memcpy(remote, access.remoteHost, sizeof access.remoteHost);
  return matches(device, MODE_REMOTE, remote, secure ? access.remoteHttpsPort : access.remoteHttpPort);
}
