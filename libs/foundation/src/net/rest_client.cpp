/*
 * Runs HTTP requests on one connection and hands each reply to its callback as a JSON tree.
 * request takes a slot from the free stack, copies the description into it and passes the client
 * and the slot number through the two contexts, from which onComplete finds them again. The slot
 * lists and the idle callback are shared between threads under mutex_, which onComplete releases
 * before it calls user code. A slot goes back after its callback has returned, and the completion
 * that empties the active list calls the idle callback. Changing the base URL or the credentials
 * first cancels what is pending.
 */
#include "foundation/net/rest_client.h"

#include <cstring>

#include "foundation/json/json.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/linear_heap.h"

namespace {

// Trees of ordinary replies fit this buffer on the completing thread's stack.
constexpr uint64_t TREE_BUFFER_SIZE = 0x1C000;
constexpr uint64_t TREE_OVERFLOW_BLOCK = 2048;

}  // namespace

RESTClient::RESTClient(utils::IHeap* heap, const char* baseURL, const uint32_t* options) : heap_(heap) {
  // Filled in descending order, so that the stack hands out slot 0 first.
  for (uint32_t i = 0; i < MAX_REQUESTS; ++i) free_[i] = static_cast<uint8_t>(MAX_REQUESTS - 1 - i);
  freeCount_ = MAX_REQUESTS;
  if (baseURL) httpConnection_ = net::createHTTPConnection(heap_, baseURL, nullptr, options);
}

RESTClient::~RESTClient() {
  // Requests carry the client as their context, so they have to end before the connection and the
  // client go.
  cancelAllRequests();
  net::destroyHTTPConnection(httpConnection_);
}

void RESTClient::setBaseURL(const char* url, const uint32_t* options) {
  cancelAllRequests();
  sys::ScopedLock lock(mutex_);
  net::destroyHTTPConnection(httpConnection_);
  // With a null url the client has no connection, and request returns false until another base URL
  // is set.
  httpConnection_ = url ? net::createHTTPConnection(heap_, url, nullptr, options) : nullptr;
}

void RESTClient::setCredentials(net::HTTPCredentials* credentials) {
  FATAL_ASSERT_MSG(httpConnection_ != NULL,
                   "No connection instantiated! Use RESTClient::setBaseURL before calling this method!!");
  cancelAllRequests();
  sys::ScopedLock lock(mutex_);
  credentials_ = credentials;
  httpConnection_->setCredentials(credentials);
}

bool RESTClient::request(const char* path, RESTRequestDesc* desc, const net::HTTPHeader* headers,
                         uint32_t timeoutMs, uint32_t verb) {
  // Held until the slot is recorded: a completion on another thread blocks at its first lock and
  // so finds the description and the request filled in.
  sys::ScopedLock lock(mutex_);
  if (freeCount_ == 0 || !httpConnection_) return false;
  const uint8_t slot = free_[--freeCount_];
  slots_[slot].desc = *desc;
  net::HTTPRequestDesc http{};
  http.verb = verb;
  http.completion = &RESTClient::onComplete;
  http.context1 = reinterpret_cast<uint64_t>(this);
  http.context2 = slot;
  http.headers = headers;
  http.timeout = timeoutMs;
  // onComplete parses the body in one piece, so chunked delivery is masked out whatever the caller
  // asked for.
  http.flags = desc->flags & ~uint32_t(net::HRF_ChunkedReceive);
  net::HTTPRequest* request = httpConnection_->createRequest(path, &http);
  slots_[slot].request = request;
  if (!request) {
    // The slot has not entered active_ yet, so returning it to the free stack is enough.
    free_[freeCount_++] = slot;
    return false;
  }
  desc->request = request;
  slots_[slot].desc.request = request;
  active_[activeCount_++] = slot;
  return true;
}

// The caller must hold mutex_. The last entry fills the gap, so the order of active_ is not kept.
void RESTClient::removeActive(uint8_t slot) {
  for (uint32_t i = 0; i < activeCount_; ++i) {
    if (active_[i] == slot) {
      active_[i] = active_[--activeCount_];
      free_[freeCount_++] = slot;
      slots_[slot].request = nullptr;
      return;
    }
  }
}

void RESTClient::cancelAllRequests() {
  // While this is set, completions leave their slot alone, because the lists are rebuilt as a
  // whole below, and they call no idle callback.
  cancelling_.store(1);
  // Every request of the connection is the client's. Released through the connection, not the
  // slots' pointers: a completion that has already ended has freed its request. The release may
  // wait for a completion, which takes this lock: not held meanwhile.
  net::HTTPConnection::cancelPendingRequestsIfAny(httpConnection_);
  {
    sys::ScopedLock lock(mutex_);
    for (uint32_t i = 0; i < activeCount_; ++i) slots_[active_[i]].request = nullptr;
    activeCount_ = 0;
    for (uint32_t i = 0; i < MAX_REQUESTS; ++i) free_[i] = static_cast<uint8_t>(MAX_REQUESTS - 1 - i);
    freeCount_ = MAX_REQUESTS;
  }
  cancelling_.store(0);
}

bool RESTClient::hasPendingRequests() {
  sys::ScopedLock lock(mutex_);
  // A request still counts while its own callback runs, since onComplete removes it afterwards.
  return activeCount_ > 0;
}

void RESTClient::setIdleCallback(IdleCallback callback, void* context) {
  // Both are set under the lock, so a completion cannot pair a new callback with an old context.
  sys::ScopedLock lock(mutex_);
  idleCallback_ = callback;
  idleContext_ = context;
}

void RESTClient::onComplete(net::HTTPRequest* request, net::HTTPResult result,
                            net::HTTPResponseInfo* info) {
  auto* client = reinterpret_cast<RESTClient*>(info->context1);
  const auto slot = static_cast<uint8_t>(info->context2);
  RESTRequestDesc desc;
  {
    sys::ScopedLock lock(client->mutex_);
    // Copied, because the slot may be reused while the callback runs.
    desc = client->slots_[slot].desc;
  }

  alignas(16) uint8_t buffer[TREE_BUFFER_SIZE];
  // The buffer takes 0x1C000 = 114688 bytes of stack. The tree ends with this call, so a callback
  // must copy what it wants to keep.
  utils::LinearHeap tree(buffer, sizeof(buffer), TREE_OVERFLOW_BLOCK, utils::defaultHeap());
  const json::Node* root = nullptr;
  char* text = nullptr;
  if (info->body && info->bodySize) {
    // Parsed in a copy, so that a failed parse still hands over the body as it came.
    text = static_cast<char*>(utils::defaultHeap()->allocate(info->bodySize + 1, 1));
    if (text) {
      std::memcpy(text, info->body, info->bodySize);
      text[info->bodySize] = 0;
      char* begin = text;
      uint64_t length = info->bodySize;
      // Strips a function call around the JSON: in cb({"a":1}); the parentheses are at 2 and 10,
      // so parsing starts at 3 with length 7.
      if (desc.unwrap == 1) {
        char* open = static_cast<char*>(std::memchr(text, '(', info->bodySize));
        char* close = nullptr;
        for (char* p = text + info->bodySize; p-- > text;) {
          if (*p == ')') {
            close = p;
            break;
          }
        }
        if (open && close && open < close) {
          *close = 0;
          begin = open + 1;
          length = static_cast<uint64_t>(close - begin);
        }
      }
      char* errorPosition;
      const char* errorText;
      int errorLine;
      root = json::parse(begin, &errorPosition, &errorText, &errorLine, &tree, length);
      if (!root) {
        // A body that does not parse arrives as a single string node, with any wrapper still in
        // it. If either allocation returns null, root stays null.
        auto* node = static_cast<json::Node*>(tree.allocate(sizeof(json::Node), alignof(json::Node)));
        auto* copy = static_cast<char*>(tree.allocate(info->bodySize + 1, 1));
        if (node && copy) {
          std::memcpy(copy, info->body, info->bodySize);
          copy[info->bodySize] = 0;
          std::memset(node, 0, sizeof(*node));
          node->type = json::JT_String;
          node->value.string = copy;
          root = node;
        }
      }
    }
  }

  RESTResult rest = {root,           info->headers,      info->numHeaders, desc.context1,
                     desc.context2,  info->statusCode,   info->failure};
  if (desc.callback) desc.callback(result, &rest);
  utils::defaultHeap()->deallocate(text);

  IdleCallback idle = nullptr;
  void* idleContext = nullptr;
  {
    sys::ScopedLock lock(client->mutex_);
    // A callback that cancelled everything may have made a new request in this slot: the slot
    // is this request's only while it still holds it.
    if (!client->cancelling_.load() && client->slots_[slot].request == request) {
      client->removeActive(slot);
      if (client->activeCount_ == 0) {
        // Read under the lock but called after its release, so the idle callback can make new
        // requests.
        idle = client->idleCallback_;
        idleContext = client->idleContext_;
      }
    }
  }
  if (idle) idle(client, idleContext);
}
