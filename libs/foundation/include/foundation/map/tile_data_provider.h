#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/map/tile_attribution.h"
#include "foundation/map/tile_key.h"
#include "foundation/net/http_connection.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/callback_list.h"
#include "foundation/utils/inline_vector.h"

class RESTClient;
struct RESTResult;

namespace net {
class ConnectivityManager;
}
namespace rhi {
struct Device;
struct Texture;
}
namespace sys {
struct TaskQueueTimed;
}
namespace utils {
class IHeap;
}

namespace map {

class TileCache;

// The daily per-user tile contingent. The period start is wall-clock UTC in milliseconds since
// 1970, so a restart of the machine does not begin a new period. A daily limit of 0: none known.
struct TileContingent {
  uint64_t periodStart;
  uint32_t dailyLimit;
  uint32_t tilesUsed;
};

// One slot of the slot texture; a holder takes it by raising the reference count.
struct TileSlot {
  uint64_t key;
  uint16_t slotIdx;
  int32_t refCount;
};

enum TileProviderStatus : uint32_t {
  TPS_Reachable = 0,
  TPS_NewPeriod = 1,
  TPS_ContingentUsedUp = 2,
  TPS_AccessRefused = 403,
  TPS_Unavailable = 503,
};

// Handed to tile subscribers (one slot per call) and provider subscribers.
struct TileUpdateEvent {
  TileSlot* slots;
  uint32_t count;
};
struct ProviderUpdateEvent {
  uint32_t status;
  const TileAttribution* attribution;
};

struct TileDataProviderDesc {
  const char* languageTag;  // at most 10 characters are kept
  const char16_t* cachePath;
  uint32_t diskTileCount = 2048;
  uint32_t diskTileBytes = 131072;
  uint32_t logoCount = 10;
  uint32_t logoBytes = 65536;
  uint32_t gpuSlotCount = 256;
  uint32_t tileSize = 256;
  rhi::Device* device;
  net::ConnectivityManager* connectivity;  // may be null
  sys::TaskQueueTimed* timedQueue;
  const char* proxyURL;  // an https origin
  const char* clientId;
  // Hosts ("host" or "host:port") besides the proxy's own that the reachability test may name.
  const char* const* allowedTestHosts = nullptr;
  uint32_t allowedTestHostCount = 0;
};

// Map tiles of 256 × 256 pixels from the tile proxy over verified HTTPS, decoded into the slots of
// one texture (slot 0 holds a grey checkerboard for tiles not yet loaded), downloaded files kept in
// the tile cache, the proxy's daily contingent and its attribution. One per process; everything but
// the documented reply paths runs on the main thread, where notifications are delivered through the
// main task queue.
class TileDataProvider {
 public:
  static constexpr uint32_t MAX_PENDING = 256;
  static constexpr uint32_t MAX_IN_FLIGHT = 16;
  static constexpr uint32_t MAX_HTTP_REQUESTS = 16;
  static constexpr uint32_t UPLOAD_BUFFERS = 16;
  static constexpr uint32_t AERIAL_ZOOM_LEVEL = 16;
  static constexpr uint64_t PERIOD_MS = 86400000;

  TileDataProvider(utils::IHeap* heap, const TileDataProviderDesc& desc);
  ~TileDataProvider();
  TileDataProvider(const TileDataProvider&) = delete;
  TileDataProvider& operator=(const TileDataProvider&) = delete;

  void update();
  uint32_t getStatus();
  static uint32_t aerialZoomLevel() { return AERIAL_ZOOM_LEVEL; }

  const TileAttribution* lockAttribution();
  void unlockAttribution();

  void getTileContingent(TileContingent* out);
  void restoreTileContingent(const TileContingent& record);

  // fn receives a ProviderUpdateEvent / TileUpdateEvent; false when 16 are subscribed.
  bool subscribeProviderUpdates(utils::CallbackList::Function fn, void* ctx);
  void unsubscribeProviderUpdates(utils::CallbackList::Function fn, void* ctx);
  bool subscribeTileUpdates(utils::CallbackList::Function fn, void* ctx);
  void unsubscribeTileUpdates(utils::CallbackList::Function fn, void* ctx);

  rhi::Texture* getTileTexture() const { return texture_; }
  TileSlot* acquireTile(const void* requester, TileKey key, int32_t priority, bool lookupOnly, bool cacheOnly);
  void releaseTile(TileSlot* slot);
  void cancelRequestsOutside(const void* requester, uint32_t zoom, int32_t xBegin, int32_t yBegin, int32_t xEnd,
                             int32_t yEnd);
  void processPendingRequests();

  // Logo sizes or stored logos beyond the ten the record holds, left out.
  uint32_t clampedLogoCount() const { return clampedLogos_.load(); }
  uint32_t slotCount() const { return slotCount_; }
  uint32_t inFlightCount() const { return inFlightCount_.load(); }

 private:
  struct PendingEntry {
    int32_t priority;
    uint64_t key;
    const void* requester;
    uint8_t cacheOnly;
  };
  struct SlotEntry {
    uint64_t key;
    uint16_t slotIdx;
  };
  struct HttpEntry {
    uint64_t key;
    net::HTTPRequest* request;
  };
  struct UploadReport {
    uint64_t key;
    uint16_t slotIdx;
    uint32_t width;
    uint32_t height;
    uint32_t rowPitch;
    void* buffer;
    const uint8_t* pixels;
  };

  static void onInfoReply(net::HTTPResult result, RESTResult* rest);
  static void onReachabilityReply(net::HTTPResult result, RESTResult* rest);
  static void onTileReply(net::HTTPRequest* request, net::HTTPResult result, net::HTTPResponseInfo* info);
  static void onConnectivity(void* ctx, const void* event, const utils::CallbackList::Entry& entry);
  static void notifyTask(void* ctx, void* payload, uint64_t size);
  static void restoreTask(void* ctx, void* payload, uint64_t size);
  static void resetTimedTask(void* ctx, void* payload, uint64_t size);

  void requestProviderInfo();
  void handleInfoReply(const RESTResult& rest, bool ok);
  void handleReachability(int32_t statusCode);
  void handleTileReply(uint64_t key, uint32_t result, const net::HTTPResponseInfo& info);
  void restoreFromCache(const uint8_t* block, const void* logoTable, const uint8_t* file);
  void openCache();
  void storeAttributionInCache();
  // DT_NoRoom: no upload buffer or free slot, the bytes were not looked at.
  enum DecodeResult : uint8_t { DT_Decoded, DT_NoRoom, DT_Refused };
  DecodeResult decodeTile(uint64_t key, const uint8_t* bytes, uint32_t size);
  void notifyProviderSubscribers();
  void postNotification();
  void postRestore();
  bool issueTileRequest(uint64_t key);
  void sendContingentReport();
  void markInFlight(uint64_t key);
  void clearInFlight(uint64_t key);
  bool isInFlight(uint64_t key);
  void* takeUploadBuffer();
  void returnUploadBuffer(void* buffer);
  static uint64_t nowMs();

  utils::IHeap* heap_;
  TileDataProviderDesc desc_;
  char language_[11] = {};
  char clientId_[64] = {};
  char proxyURL_[256] = {};
  uint32_t slotCount_;
  uint32_t textureType_;
  rhi::Texture* texture_ = nullptr;
  static constexpr uint32_t CACHE_PATH_UNITS = 256;
  char16_t cachePath_[CACHE_PATH_UNITS] = {};
  TileCache* cache_ = nullptr;
  // The cache file is opened once, at creation when it exists, else at the first tile request;
  // the information reply's own writes into it take the same mutex.
  sys::Mutex cacheMutex_{"Map provider cache file mutex"};
  bool cacheOpened_ = false;         // guarded by cacheMutex_
  bool attributionKnown_ = false;    // guarded by cacheMutex_: a reply's attribution is held
  bool maxTileAgeKnown_ = false;     // guarded by cacheMutex_: a reply gave the age
  uint32_t maxTileAge_ = 0;          // guarded by cacheMutex_
  RESTClient* infoClient_ = nullptr;
  RESTClient* testClient_ = nullptr;
  net::HTTPConnection* connection_ = nullptr;
  std::atomic<uint8_t> infoInProgress_{0};
  std::atomic<uint32_t> clampedLogos_{0};

  sys::Mutex attributionMutex_{"Attribution mutex"};
  TileAttribution attribution_ = {};  // guarded by attributionMutex_
  uint8_t* logoBuffers_ = nullptr;    // guarded by attributionMutex_
  sys::Mutex statusMutex_{"Map provider status mutex"};
  uint32_t status_ = TPS_Reachable;  // guarded by statusMutex_
  sys::Mutex contingentMutex_{"Map provider tile contingent mutex"};
  TileContingent contingent_ = {};  // guarded by contingentMutex_

  sys::Mutex reportMutex_{"TileBackend tile report mutex"};
  utils::InlineVector<UploadReport, 16> reports_;  // guarded by reportMutex_
  sys::Mutex slotMutex_{"TileBackend tile cache mutex"};
  TileSlot* slots_ = nullptr;                    // guarded by slotMutex_
  utils::InlineVector<SlotEntry, 1> inUse_;      // guarded by slotMutex_
  utils::InlineVector<SlotEntry, 1> freeList_;   // guarded by slotMutex_
  sys::Mutex finishedMutex_{"TileBackend fin. request mutex"};
  utils::InlineVector<uint64_t, 16> finished_;  // guarded by finishedMutex_
  sys::Mutex poolMutex_{"TileBackend: upload pool"};
  uint8_t* poolBlock_ = nullptr;
  void* poolFree_[UPLOAD_BUFFERS] = {};  // guarded by poolMutex_
  uint32_t poolFreeCount_ = 0;           // guarded by poolMutex_
  uint64_t uploadBufferBytes_;
  sys::Mutex inFlightMutex_{"TileBackend: pending requests"};
  utils::InlineVector<uint64_t, MAX_IN_FLIGHT> inFlight_;  // guarded by inFlightMutex_
  std::atomic<uint32_t> inFlightCount_{0};

  // Main thread only.
  utils::InlineVector<PendingEntry, MAX_PENDING> pending_;
  utils::InlineVector<HttpEntry, MAX_HTTP_REQUESTS> requests_;
  utils::CallbackList tileSubscribers_;
  utils::CallbackList providerSubscribers_;
};

}  // namespace map
