#pragma once

#include <cstdint>

#include "foundation/net/net_address.h"

namespace net {
class HTTPConnection;
class HTTPRequest;
struct HTTPCredentials;
struct HTTPResponseInfo;
enum HTTPResult : uint32_t;
}  // namespace net
namespace sys {
class Mutex;
struct Thread;
struct TaskQueueManaged;
}  // namespace sys
namespace utils {
class IHeap;
}

namespace video {

enum ThumbnailPixelFormat : uint32_t { PF_RGB8 = 0, PF_RGBA8 = 1, PF_BGRA8 = 2, PF_None = 3 };

enum ThumbnailRequestFlags : uint32_t {
  TRF_Milliseconds = 1,   // ask for the moment to the millisecond
  TRF_Region = 2,         // ask for a region of the picture
};

// One picture the caller asks for.
struct ThumbnailRequest {
  uint32_t reserved = 0;
  uint32_t flags = 0;
  uint32_t height = 0;         // wanted picture height in pixels
  uint32_t pixelFormat = PF_BGRA8;
  uint16_t regionX = 0, regionY = 0, regionWidth = 0, regionHeight = 0;
  uint64_t userWord = 0;       // handed back unchanged
};

// One result; the record and its pixels are valid only during the callback.
struct ThumbnailData {
  uint64_t time;               // the moment asked for, 90 kHz
  uint32_t stride;
  uint32_t width;
  uint32_t height;
  float scale;                 // decoded height / requested height
  uint32_t pixelFormat;        // PF_None: the request was dropped
  uint8_t* pixels;             // null when there is no picture
  uint64_t userWord;
};

using ThumbnailCallback = void (*)(ThumbnailData* data, uint32_t numThumbnailData, void* context);

class ThumbnailWorkSignal;

// Fetches a device's replay snapshots ("/replay.jpg") for moments of one replay session: at most
// four downloads at once (the first alone), decoded on its own thread "ThumbnailFetcher", each
// result handed to the callback on that thread (or on the destroying thread), exactly once per
// request unless it is destroyed while the request waits or runs. Requests come from the main
// thread; owned by its creator.
class ThumbnailFetcher {
 public:
  static constexpr uint32_t MAX_QUEUED = 32;
  static constexpr uint32_t MAX_IN_FLIGHT = 36;
  static constexpr uint32_t MAX_RESULTS = 36;

  ThumbnailFetcher(utils::IHeap* heap, sys::TaskQueueManaged* queue, const net::NetAddress& address,
                   ThumbnailCallback callback, void* defaultContext);
  ~ThumbnailFetcher();
  ThumbnailFetcher(const ThumbnailFetcher&) = delete;
  ThumbnailFetcher& operator=(const ThumbnailFetcher&) = delete;

  void requestThumbnail(uint32_t sessionId, const uint64_t* times, const ThumbnailRequest* requests,
                        uint32_t count, void* context);
  void dispatch();

 private:
  struct Queued {
    uint32_t sessionId;
    uint64_t time;
    ThumbnailRequest request;
    void* context;
  };
  struct InFlight {
    net::HTTPRequest* request;
    uint64_t time;
    ThumbnailRequest description;
    void* context;
  };
  struct Result {
    uint64_t replySize;
    uint8_t* reply;            // copy from the heap, or null
    uint64_t time;
    uint32_t height;
    uint32_t pixelFormat;
    uint64_t userWord;
    void* context;
  };

  static void onCompletion(net::HTTPRequest* request, net::HTTPResult result, net::HTTPResponseInfo* info);
  static void onDispatchTask(void* context, void* payload, uint64_t size);
  static void workerEntry(void* argument);
  void work();
  void queueResult(const ThumbnailRequest& request, uint64_t time, void* context, const uint8_t* reply,
                   uint64_t size, uint32_t pixelFormat);
  void deliver(const Result& result);
  void report(const Result& result, uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height,
              float scale, uint32_t pixelFormat);

  utils::IHeap* heap_;
  sys::TaskQueueManaged* queue_;
  char serverUrl_[512] = {};
  net::NetAddress address_;
  net::HTTPCredentials* credentials_ = nullptr;
  net::HTTPConnection* connection_ = nullptr;
  ThumbnailCallback callback_;
  void* defaultContext_;

  sys::Mutex* pendingMutex_;      // "ThumbnailFetcher: pending queue"
  uint32_t inFlight_ = 0;         // guarded by pendingMutex_
  uint32_t dispatchPosted_ = 0;   // guarded by pendingMutex_
  uint32_t started_ = 0;          // guarded by pendingMutex_
  InFlight inFlightList_[MAX_IN_FLIGHT];   // guarded by pendingMutex_
  uint32_t inFlightCount_ = 0;             // guarded by pendingMutex_

  Queued queued_[MAX_QUEUED];     // main thread only, oldest first from queuedHead_
  uint32_t queuedHead_ = 0;
  uint32_t queuedCount_ = 0;

  sys::Mutex* resultsMutex_;      // "ThumbnailFetcher Mutex"
  Result results_[MAX_RESULTS];   // guarded by resultsMutex_, oldest first from resultsHead_
  uint32_t resultsHead_ = 0;
  uint32_t resultsCount_ = 0;
  bool stopping_ = false;         // guarded by resultsMutex_

  ThumbnailWorkSignal* work_;     // wakes the worker
  ThumbnailWorkSignal* done_;     // the worker has left its loop
  bool running_ = true;           // guarded by resultsMutex_
  sys::Thread* worker_ = nullptr;
};

}  // namespace video
