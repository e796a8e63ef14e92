#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/platform/mutex.h"
#include "video/configuration/device_discovery_manager.h"
#include "xcmplus/xcm_header.h"

namespace cfg {

// Records of the last scan, lookups by MAC and the thumbnail cache. Scan and thumbnail replies
// arrive on library threads; listeners are called from main-thread tasks. Owned by its creator
// through create/destroyDeviceDiscoveryManager.
class DeviceDiscoveryManagerImpl final : public DeviceDiscoveryManager {
 public:
  DeviceDiscoveryManagerImpl(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue);
  ~DeviceDiscoveryManagerImpl() override;

  void triggerScan(uint32_t kind) override;
  void addListener(ScanCallback callback, void* context) override;
  void removeListener(ScanCallback callback, void* context) override;
  void addThumbnailListener(ThumbnailCallback callback, void* context) override;
  void removeThumbnailListener(ThumbnailCallback callback, void* context) override;
  uint32_t getDeviceCount() const override;
  bool getDevice(uint32_t index, DiscoveredDevice& out) const override;
  bool findDevice(const uint8_t mac[6], DiscoveredDevice& out) const override;
  bool removeDevice(const uint8_t mac[6]) override;
  bool findDevicesByAddress(uint32_t ipv4, std::vector<DiscoveredDevice>& out) const override;
  void getThumbnail(ThumbnailResult& out, const uint8_t mac[6], uint16_t line,
                    bool refresh) override;
  bool lookupDevice(const uint8_t mac[6], LookupCallback callback, void* context) override;
  void cancelLookups(LookupCallback callback, void* context) override;

  utils::IHeap* heap() const { return heap_; }
  sys::TaskQueueManaged* mainQueue() const { return mainQueue_; }
  // Adds a record as a scan reply does (library thread or tests).
  void addRecord(const DiscoveredDevice& record);

 private:
  enum ThumbnailState : uint32_t { TS_Complete = 0, TS_Free = 1, TS_OldData = 2, TS_Pending = 3 };
  struct Thumbnail {
    uint8_t mac[6];
    uint16_t line;
    uint16_t requestId;
    uint8_t bytes[MAX_THUMBNAIL_BYTES];
    uint64_t count;
    uint32_t state;
    bool idKnown;  // the request id is stored; any value of its low byte, 0 too, is valid
  };
  // A reply that came before sendRequest returned its id.
  struct EarlyReply {
    uint16_t requestId;
    std::vector<uint8_t> bytes;
    bool failed;
    bool tooLarge;
  };
  template <typename Fn>
  struct Listener {
    Fn callback;
    void* context;
    bool removed;
  };

  static void onScanReply(void* context, const xcmplus::XcmHeader& header,
                          xcmplus::XcmInputStream& payload);
  static void onThumbnailReply(void* context, const xcmplus::XcmHeader& header,
                               xcmplus::XcmInputStream& payload);
  static void notifyTask(void* context, void* payload, uint64_t size);
  static void endOfScanTask(void* context, void* payload, uint64_t size);
  static void thumbnailTask(void* context, void* payload, uint64_t size);
  void finishThumbnail(Thumbnail& entry, const uint8_t* bytes, size_t count, bool failed);
  // A request's entry waits for the id its sendRequest returns; thumbnailMutex_ held.
  bool waitingForId() const;

  utils::IHeap* heap_;
  sys::TaskQueueManaged* mainQueue_;

  mutable sys::Mutex devicesMutex_{"DeviceDiscoveryMgr: devices"};
  std::vector<DiscoveredDevice> devices_;                 // guarded by devicesMutex_
  std::vector<LookupEntry> lookups_;                      // guarded by devicesMutex_
  uint32_t notifyPosted_ = 0;                             // guarded by devicesMutex_
  uint32_t previousCount_ = 0;                            // guarded by devicesMutex_
  // The library's id of the scan running; 0 while it is being started.
  uint16_t scanId_ = 0;                                   // guarded by devicesMutex_

  sys::Mutex subscriptionsMutex_{"DeviceDiscoveryMgr: report subscriptions"};
  std::vector<Listener<ScanCallback>> listeners_;         // guarded by subscriptionsMutex_
  uint32_t dispatching_ = 0;                              // guarded by subscriptionsMutex_

  std::vector<Listener<ThumbnailCallback>> thumbnailListeners_;   // main thread only
  uint32_t thumbnailDispatching_ = 0;                             // main thread only

  sys::Mutex thumbnailMutex_{"DeviceDiscoveryMgr: thumbnailcache"};
  Thumbnail* cache_;                                      // 32 entries; guarded by thumbnailMutex_
  uint64_t requestCounter_ = 0;                           // guarded by thumbnailMutex_
  std::vector<Thumbnail*> finished_;                      // guarded by thumbnailMutex_
  std::vector<EarlyReply> early_;                         // guarded by thumbnailMutex_
};

}  // namespace cfg
