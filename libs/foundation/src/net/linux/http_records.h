#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "foundation/net/http_connection.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/intrusive_list.h"

namespace net {

// Bytes that start in inline storage and then grow in doubling heap blocks. Not locked.
template <size_t N>
class ByteBuffer {
 public:
  explicit ByteBuffer(utils::IHeap* heap) : heap_(heap) {}
  ~ByteBuffer() { reset(); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  bool append(const void* bytes, size_t count) {
    if (size_ + count > capacity_) {
      size_t capacity = capacity_ * 2;
      if (capacity < size_ + count) capacity = size_ + count;
      auto* block = static_cast<uint8_t*>(heap_->allocate(capacity, 8));
      if (!block) return false;
      std::memcpy(block, data_, size_);
      if (data_ != inline_) heap_->deallocate(data_);
      data_ = block;
      capacity_ = capacity;
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
    return true;
  }
  void clear() { size_ = 0; }
  void reset() {
    if (data_ != inline_) heap_->deallocate(data_);
    data_ = inline_;
    capacity_ = N;
    size_ = 0;
  }
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  utils::IHeap* heap_;
  uint8_t inline_[N];
  uint8_t* data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = N;
};

class HTTPConnectionImpl;

// One request: made by HTTPConnectionImpl::createRequest, driven by the curl engine, finished
// on a completion thread. Two references keep it: the caller's (given up by release) and the
// transfer's (given up when the engine and the completion are done with it).
class HTTPRequestImpl final : public HTTPRequest, public utils::intrusive_list_node {
 public:
  HTTPRequestImpl(utils::IHeap* heap, HTTPConnectionImpl* connection)
      : heap_(heap), connection_(connection), body_(heap), rawHeaders_(heap) {}

  utils::IHeap* heap_;
  HTTPConnectionImpl* connection_;
  void* easy_ = nullptr;        // CURL*, set once in createRequest
  void* headerList_ = nullptr;  // curl_slist*, set once
  HTTPRequestDesc desc_{};      // guarded by the connection's mutex
  uint32_t flags_ = 0;          // desc_.flags, set once
  uint64_t maxBody_ = 0;        // set once
  uint64_t timeoutTicks_ = 0;   // set once
  char host_[MAX_HOSTNAME_LENGTH + 1] = {};
  uint16_t port_ = 0;
  bool usesCredentials_ = false;  // set once

  // Engine thread while the transfer runs, then the completion thread.
  ByteBuffer<128> body_;
  ByteBuffer<768> rawHeaders_;
  HTTPHeader headers_[HTTP_MAX_RESPONSE_HEADERS] = {};
  uint32_t numHeaders_ = 0;
  uint32_t contentLength_ = HTTP_UNKNOWN_CONTENT_LENGTH;
  int32_t status_ = -1;
  bool keepBody_ = false;
  bool bodyTooLarge_ = false;
  bool inMulti_ = false;       // engine thread only
  bool resent_ = false;        // engine thread only
  uint64_t lastActivity_ = 0;  // engine thread only

  std::atomic<uint32_t> finished_{0};
  std::atomic<uint32_t> beingRead_{0};
  std::atomic<std::thread::id> reader_{};
  std::atomic<int> references_{2};
};

// Drops one reference; the last frees the request and its transfer.
void dropRequestReference(HTTPRequestImpl* request);
// On a completion thread: hands the finished transfer's result to the completion and releases.
void completeRequest(HTTPRequestImpl* request, int curlCode, bool timedOut);

}  // namespace net
