#pragma once

#include <cstdint>
#include <memory>

#include "foundation/graphics/jpeg/decoded_image.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/inline_vector.h"
#include "foundation/utils/intrusive_list.h"

class UIBitmap;

namespace net {
struct NetAddress;
class HTTPRequest;
class HTTPRequestQueue;
struct HTTPResponseInfo;
enum HTTPResult : uint32_t;
}  // namespace net

// Small pictures fetched by URL under keys of the owner's, decoded on the HTTP completion
// threads and kept as bitmaps. Main thread only (the download completion aside); the main task
// queue must exist while the cache does. Owned by its creator.
class HTTPImageCache {
 public:
  struct CachedImage : utils::intrusive_list_node {
    uint64_t key = ~uint64_t(0);  // all ones when empty
    std::shared_ptr<UIBitmap> picture;
    uint64_t timeStamp = 0;  // monotonic ms of its arrival
    uint32_t referenceCount = 0;
  };
  // Asked for each newly made bitmap; true hands it out at once with one reference.
  using KeepCallback = utils::Callback<bool(HTTPImageCache*, CachedImage*)>;

  static constexpr uint32_t MAX_RUNNING = 4;
  static constexpr uint32_t QUEUE_ITEMS = 64;
  static constexpr uint32_t TIMEOUT_MS = 5000;

  HTTPImageCache(uint32_t capacity, utils::IHeap* heap);
  ~HTTPImageCache();
  HTTPImageCache(const HTTPImageCache&) = delete;
  HTTPImageCache& operator=(const HTTPImageCache&) = delete;

  void setKeepCallback(KeepCallback callback) { keep_ = std::move(callback); }
  // False for an empty URL or a full request queue.
  bool requestImage(uint64_t key, const char* url);
  // A device's picture by its address record and a path: user and password go to the HTTP
  // layer apart (Digest where the server offers it), never into a URL. False for an address
  // without host, a path longer than 255 characters (never cut) or a full request queue.
  bool requestImage(uint64_t key, const net::NetAddress& address, const char* path);
  bool isPending(uint64_t key) const;
  void cancelRequest(uint64_t key);
  // The entry with the key that arrived at most maximumAgeMs ago, with one more reference.
  CachedImage* lookup(uint64_t key, uint64_t maximumAgeMs);
  void release(CachedImage* entry);
  // Cancels every download and empties every entry.
  void clear();

 private:
  struct Result {
    uint64_t key;
    gfx::DecodedImage image;
  };

  static void onDownloadComplete(net::HTTPRequest* request, net::HTTPResult result,
                                 net::HTTPResponseInfo* info, const void* rawInfo);
  static void onMainThreadUpdate(void* context, void* payload, uint64_t size);
  void takeOverResults();
  bool forgetPending(uint64_t key);
  CachedImage* find(utils::intrusive_list_node& list, uint64_t key, uint64_t oldest);

  KeepCallback keep_;
  utils::IHeap* heap_;
  net::HTTPRequestQueue* queue_ = nullptr;
  CachedImage* entries_ = nullptr;  // capacity_ entries, allocated once
  uint32_t capacity_;
  utils::intrusive_list_node free_;  // entries nobody holds, released longest ago at the tail
  utils::intrusive_list_node used_;
  utils::InlineVector<Result, 64> results_;  // guarded by mutex_
  sys::Mutex mutex_{"HTTPImageCache Mutex"};
  utils::InlineVector<uint64_t, 16> pendingKeys_;
};
