#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/net/http_connection.h"
#include "foundation/platform/mutex.h"

namespace json {
struct Node;
}

// Handed to a REST callback; the tree, the headers and the record are valid only during the call.
struct RESTResult {
  const json::Node* root;  // null for an empty or unread body; a string root for non-JSON
  const net::HTTPHeader* headers;
  uint32_t numHeaders;
  uint64_t context1;
  uint64_t context2;
  int32_t statusCode;  // -1 when no response arrived
  uint32_t failure = 0;  // with status -1: net::HTTPFailure
};

using RESTCallback = void (*)(net::HTTPResult result, RESTResult* rest);

struct RESTRequestDesc {
  RESTCallback callback;
  uint64_t context1;
  uint64_t context2;
  net::HTTPRequest* request;  // filled in by the client
  uint32_t unwrap;            // 1: the JSON is wrapped in a call, name( ... )
  uint64_t reserved0;
  uint32_t reserved1;
  uint32_t flags;  // HTTP request flags
};

// JSON over HTTP to one base URL, with up to 64 requests in flight. Requests are started from
// the owner's thread; callbacks and the idle callback run on HTTP completion threads, never
// with the client's lock held, so a callback may start the next request. Owned by its creator.
class RESTClient {
 public:
  static constexpr uint32_t MAX_REQUESTS = 64;
  using IdleCallback = void (*)(RESTClient* client, void* context);

  RESTClient(utils::IHeap* heap, const char* baseURL, const uint32_t* options);
  ~RESTClient();
  RESTClient(const RESTClient&) = delete;
  RESTClient& operator=(const RESTClient&) = delete;

  // Cancels all requests and connects to the new URL (null: no connection), without credentials.
  void setBaseURL(const char* url, const uint32_t* options);
  // Cancels all requests; the connection uses the credentials (not owned) from now on.
  void setCredentials(net::HTTPCredentials* credentials);
  // False when no slot is free, there is no connection or the HTTP client refused the request.
  bool request(const char* path, RESTRequestDesc* desc, const net::HTTPHeader* headers,
               uint32_t timeoutMs, uint32_t verb);
  // Afterwards no callback of an earlier request runs.
  void cancelAllRequests();
  bool hasPendingRequests();
  void setIdleCallback(IdleCallback callback, void* context);

 private:
  struct Slot {
    RESTRequestDesc desc;
    net::HTTPRequest* request;
  };

  static void onComplete(net::HTTPRequest* request, net::HTTPResult result,
                         net::HTTPResponseInfo* info);
  void removeActive(uint8_t slot);

  // Guarded by mutex_.
  Slot slots_[MAX_REQUESTS] = {};
  uint8_t active_[MAX_REQUESTS] = {};
  uint32_t activeCount_ = 0;
  uint8_t free_[MAX_REQUESTS] = {};
  uint32_t freeCount_ = 0;
  IdleCallback idleCallback_ = nullptr;
  void* idleContext_ = nullptr;
  sys::Mutex mutex_{"RESTClient"};
  std::atomic<uint8_t> cancelling_{0};
  net::HTTPCredentials* credentials_ = nullptr;
  utils::IHeap* heap_;
  net::HTTPConnection* httpConnection_ = nullptr;
};
