#pragma once

#include <cstdint>

#include "foundation/net/http_connection.h"

namespace utils {
class IHeap;
}

namespace net {

struct NetAddress;

// Called once per item: on an HTTP completion thread without the queue's lock, or, when the item
// could not be started, on the dispatching thread with the lock held (request and raw info null,
// HR_Failed, status -1). info->context2 is the item's key, info->context1 the queue's context.
using HTTPQueueCompletion = void (*)(HTTPRequest* request, HTTPResult result,
                                     HTTPResponseInfo* info, const void* rawInfo);

constexpr uint32_t HTTP_QUEUE_CONNECTIONS = 32;
constexpr uint32_t HTTP_QUEUE_MAX_URL = 255;

// Fetches URLs with keys of the caller's through at most a given number of running requests,
// reusing one HTTP connection per server identity (host, port, scheme, user, password).
// enqueue and cancel are called from the owner's thread. Made by createHTTPRequestQueue,
// destroyed by destroyHTTPRequestQueue.
class HTTPRequestQueue {
 public:
  // False when no item is free or the URL names no host or is longer than 255 characters.
  bool enqueue(const char* url, uint32_t method, uint64_t userKey);
  // The same for a server's address record (its credentials travel beside the request, never in
  // a URL) and a path of at most 255 characters; a longer path is refused,
  // never cut.
  bool enqueue(const NetAddress& address, const char* path, uint32_t method, uint64_t userKey);
  // Cancels every pending and running item of the key without calling back; returns the number
  // of pending items removed.
  uint32_t cancel(uint64_t userKey);

 protected:
  HTTPRequestQueue() = default;
  ~HTTPRequestQueue() = default;
};

HTTPRequestQueue* createHTTPRequestQueue(utils::IHeap* heap, HTTPQueueCompletion completion,
                                         uint64_t context, uint32_t maxRunning, uint32_t itemCount,
                                         uint32_t timeoutMs, const uint32_t* options);
// Cancels everything (no completion runs afterwards) and closes the cached connections.
void destroyHTTPRequestQueue(HTTPRequestQueue* queue);

}  // namespace net
