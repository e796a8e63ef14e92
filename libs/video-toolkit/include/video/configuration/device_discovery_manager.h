#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/device_details.h"

namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}

namespace cfg {

// One device that answered a scan. IPv4 values are host order, first octet in the high byte.
struct DiscoveredDevice {
  char friendlyName[64];
  char unitName[64];
  uint8_t mac[6];
  uint32_t ipv4;
  uint32_t subnetMask;
  uint32_t gateway;
  uint8_t ipv6[16];
  uint32_t firmwareVersion;
  uint16_t protocolPort;
  uint16_t httpPort;
  uint16_t httpsPort;
  uint8_t dhcp;
  video::DeviceDetails capabilities;
  uint8_t productCode;
  uint8_t jpegThumbnails;
};

struct LookupEntry {
  uint8_t mac[6];
  void (*callback)(void* context, const LookupEntry* entry, const DiscoveredDevice* record);
  void* context;
};
using LookupCallback = void (*)(void* context, const LookupEntry* entry,
                                const DiscoveredDevice* record);
// (context, records, count, previous count); (context, null, 0, 0) at the end of a scan.
using ScanCallback = void (*)(void* context, const DiscoveredDevice* records, uint32_t count,
                              uint32_t previousCount);
// (context, request id, JPEG bytes, byte count); 0 bytes for a failed request.
using ThumbnailCallback = void (*)(void* context, uint16_t requestId, const uint8_t* bytes,
                                   uint64_t count);

struct ThumbnailResult {
  uint16_t status;               // request id, or 65535 when nothing is known
  const uint8_t* bytes;
  uint64_t count;
};

constexpr uint32_t MAX_DISCOVERED_DEVICES = 1024;
constexpr uint32_t MAX_PENDING_LOOKUPS = 128;
constexpr uint32_t THUMBNAIL_CACHE_SIZE = 32;
constexpr uint32_t MAX_THUMBNAIL_BYTES = 8192;
constexpr uint32_t MAX_SCAN_REPLY_TEXT = 4096;

// Reads one scan reply text (XML, at most MAX_SCAN_REPLY_TEXT - 1 bytes are used) into a record
// cleared to zeros. False for a reply that is malformed or lacks its root or device element.
bool parseScanReply(const uint8_t* bytes, size_t size, DiscoveredDevice& out);

// Finds the devices of the family on the local network, keeps one record per answer, answers
// lookups by MAC and fetches thumbnails by MAC. Any thread may call it; listeners run on the
// main thread. Made first among the video services; destroyed through destroy...().
class DeviceDiscoveryManager {
 public:
  virtual ~DeviceDiscoveryManager() = default;
  virtual void triggerScan(uint32_t kind) = 0;
  virtual void addListener(ScanCallback callback, void* context) = 0;
  virtual void removeListener(ScanCallback callback, void* context) = 0;
  virtual void addThumbnailListener(ThumbnailCallback callback, void* context) = 0;
  virtual void removeThumbnailListener(ThumbnailCallback callback, void* context) = 0;
  virtual uint32_t getDeviceCount() const = 0;
  virtual bool getDevice(uint32_t index, DiscoveredDevice& out) const = 0;
  virtual bool findDevice(const uint8_t mac[6], DiscoveredDevice& out) const = 0;
  virtual bool removeDevice(const uint8_t mac[6]) = 0;
  virtual bool findDevicesByAddress(uint32_t ipv4, std::vector<DiscoveredDevice>& out) const = 0;
  virtual void getThumbnail(ThumbnailResult& out, const uint8_t mac[6], uint16_t line,
                            bool refresh) = 0;
  virtual bool lookupDevice(const uint8_t mac[6], LookupCallback callback, void* context) = 0;
  virtual void cancelLookups(LookupCallback callback, void* context) = 0;
};

DeviceDiscoveryManager* createDeviceDiscoveryManager(utils::IHeap* heap,
                                                     sys::TaskQueueManaged* mainQueue);
void destroyDeviceDiscoveryManager(DeviceDiscoveryManager* manager);

}  // namespace cfg
