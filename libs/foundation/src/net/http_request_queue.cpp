/*
 * Runs HTTP requests from a fixed pool of items, with a limit on how many run at once, over a
 * small cache of connections shared by requests to the same server and user. An item goes from the
 * free list to pending, then to running, and back to free when it completes, fails or is
 * cancelled. Enqueueing and completions drive dispatch, which starts pending items in order. The
 * mutex guards the lists and counts, while cancelling and destroying first move running items to a
 * private list and then wait for them without holding it.
 */
#include "foundation/net/http_request_queue.h"

#include <cstring>

#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/intrusive_list.h"
#include "foundation/net/release_pending_request.h"

namespace net {

// A pool entry for one request. Its address also serves as the request's context2, so it must stay
// allocated until the request has been released.
struct HTTPRequestQueueItem : utils::intrusive_list_node {
  char url[HTTP_QUEUE_MAX_URL + 1];  // the path
  uint32_t method;
  uint64_t userKey;
  struct HTTPCachedConnection* cachedConnection;
  HTTPRequest* request;
  NetAddress address;
  const char* path;  // url
};

// A connection slot, on the busy list while useCount is above zero and on the idle list otherwise.
// An idle slot keeps its connection open for reuse.
struct HTTPCachedConnection : utils::intrusive_list_node {
  uint32_t useCount = 0;
  HTTPConnection* connection = nullptr;
  HTTPCredentials* credentials = nullptr;
  NetAddress address{};
};

namespace {

using Node = utils::intrusive_list_node;

// User and password count as well as the server, because a connection is created with its
// credentials: the same host with another password needs another slot.
bool sameIdentity(const NetAddress& a, const NetAddress& b) {
  return a.port == b.port && a.isSecure() == b.isSecure() && std::strcmp(a.hostname, b.hostname) == 0 &&
         std::strcmp(a.user, b.user) == 0 && std::strcmp(a.password, b.password) == 0;
}

// The head is a sentinel in a circular list, so a linked head means that the list has entries. The
// entry stays in the list; callers unlink it themselves.
template <typename T>
T* first(Node& list) {
  return list.isLinked() ? static_cast<T*>(list.next) : nullptr;
}

class HTTPRequestQueueImpl final : public HTTPRequestQueue {
 public:
  HTTPRequestQueueImpl(utils::IHeap* heap, HTTPQueueCompletion completion, uint64_t context,
                       uint32_t maxRunning, uint32_t timeout, uint32_t options)
      : heap_(heap), completion_(completion), context_(context), timeout_(timeout),
        maxRunning_(maxRunning), options_(options) {
    for (HTTPCachedConnection& slot : connections_) Node::insertBefore(&slot, &idleConnections_);
  }

  void dispatch();
  HTTPCachedConnection* acquireConnection(const NetAddress& address);
  void releaseConnection(HTTPCachedConnection* slot);
  void failItem(HTTPRequestQueueItem* item);
  void finishItem(HTTPRequestQueueItem* item);
  static void onRequestComplete(HTTPRequest* request, HTTPResult result, HTTPResponseInfo* info);
  // Cancels the running items of the private list and frees them.
  void releaseRunning(Node& cancelled);

  utils::IHeap* heap_;
  HTTPQueueCompletion completion_;
  uint64_t context_;
  uint32_t timeout_;
  sys::Mutex mutex_{"HTTPRequestQueue"};
  HTTPRequestQueueItem* items_ = nullptr;  // set once
  uint32_t itemCount_ = 0;                 // set once
  // Guarded by mutex_: lists, counts, items and use counts.
  Node running_;
  Node pending_;
  Node free_;
  // Also counts cancelled items that have left running_ but are not yet released, so it can exceed
  // the length of that list and their places are not given away early.
  uint32_t runningCount_ = 0;
  uint32_t maxRunning_;
  bool destroying_ = false;
  HTTPCachedConnection connections_[HTTP_QUEUE_CONNECTIONS];
  Node idleConnections_;
  Node busyConnections_;
  uint32_t options_;
};

// Looks for a matching busy slot, then a matching idle one, and otherwise rebuilds the first idle
// slot for the new address. Returns null when every slot is busy with other identities. The caller
// holds the mutex and owes one releaseConnection for each slot it gets.
HTTPCachedConnection* HTTPRequestQueueImpl::acquireConnection(const NetAddress& address) {
  for (Node* n = busyConnections_.next; n != &busyConnections_; n = n->next) {
    auto* slot = static_cast<HTTPCachedConnection*>(n);
    if (sameIdentity(slot->address, address)) {
      ++slot->useCount;
      return slot;
    }
  }
  for (Node* n = idleConnections_.next; n != &idleConnections_; n = n->next) {
    auto* con = static_cast<HTTPCachedConnection*>(n);
    if (sameIdentity(con->address, address)) {
      FATAL_ASSERT_MSG(con->connection, "con.connection");
      Node::unlink(con);
      Node::insertBefore(con, &busyConnections_);
      con->useCount = 1;
      return con;
    }
  }
  // Released slots join the idle list at its tail, so the head is the one idle for longest. With A
  // released before B, a request for C replaces A.
  auto* slot = first<HTTPCachedConnection>(idleConnections_);
  if (!slot) return nullptr;
  // The connection was created with these credentials, so it is destroyed before them.
  destroyHTTPConnection(slot->connection);
  destroyHTTPCredentials(slot->credentials);
  slot->connection = nullptr;
  slot->credentials = nullptr;
  slot->address = address;
  if (address.user[0]) {
    slot->credentials = createHTTPCredentials(heap_, address.user, address.password);
  }
  char serverUrl[256];
  slot->address.toURL(serverUrl, sizeof(serverUrl), false);
  FATAL_ASSERT(serverUrl[0] != 0);
  HTTPConnection* connection = createHTTPConnection(heap_, serverUrl, slot->credentials, &options_);
  FATAL_ASSERT(connection);
  slot->connection = connection;
  Node::unlink(slot);
  Node::insertBefore(slot, &busyConnections_);
  slot->useCount = 1;
  return slot;
}

// Drops one use, with the mutex held. With two requests on a slot, the first release takes
// useCount from 2 to 1 and leaves it busy; the second sets it to 0 and moves it to the idle tail.
void HTTPRequestQueueImpl::releaseConnection(HTTPCachedConnection* slot) {
  if (slot->useCount > 1) {
    --slot->useCount;
    return;
  }
  slot->useCount = 0;
  Node::unlink(slot);
  Node::insertBefore(slot, &idleConnections_);
}

// Reports a request that never started: the completion gets a null request, HR_Failed and status
// -1, with the caller's own key and context. The item must already be off its list, as it joins
// the free list here.
void HTTPRequestQueueImpl::failItem(HTTPRequestQueueItem* item) {
  HTTPResponseInfo info{};
  info.context2 = item->userKey;
  info.context1 = context_;
  info.statusCode = -1;
  completion_(nullptr, HR_Failed, &info, nullptr);
  Node::insertBefore(item, &free_);
}

void HTTPRequestQueueImpl::dispatch() {
  sys::ScopedLock lock(mutex_);
  // With maxRunning_ at 2 and three pending items, two start and the third waits until a running
  // one is released. Failed items do not raise the count, so the loop goes on to the next.
  while (!destroying_ && runningCount_ < maxRunning_ && pending_.isLinked()) {
    auto* item = first<HTTPRequestQueueItem>(pending_);
    Node::unlink(item);
    HTTPCachedConnection* slot = acquireConnection(item->address);
    if (!slot) {
      failItem(item);
      continue;
    }
    HTTPRequestDesc desc{};
    desc.verb = item->method;
    desc.completion = &HTTPRequestQueueImpl::onRequestComplete;
    // The contexts carry the queue and the item through the connection; onRequestComplete swaps
    // them for the caller's values. releaseRunning finds the request by the same pair, so both
    // places must agree.
    desc.context1 = reinterpret_cast<uint64_t>(this);
    desc.context2 = reinterpret_cast<uint64_t>(item);
    desc.timeout = timeout_;
    item->cachedConnection = slot;
    item->request = slot->connection->createRequestChecked(item->path, &desc);
    if (!item->request) {
      releaseConnection(slot);
      item->cachedConnection = nullptr;
      failItem(item);
      continue;
    }
    // The mutex is still held, so a completion that arrives early waits for it and then finds the
    // item here with its request set.
    Node::insertBefore(item, &running_);
    ++runningCount_;
  }
}

void HTTPRequestQueueImpl::onRequestComplete(HTTPRequest* request, HTTPResult result,
                                             HTTPResponseInfo* info) {
  auto* queue = reinterpret_cast<HTTPRequestQueueImpl*>(info->context1);
  auto* item = reinterpret_cast<HTTPRequestQueueItem*>(info->context2);
  HTTPResponseInfo forwarded = *info;
  forwarded.context2 = item->userKey;
  forwarded.context1 = queue->context_;
  // Called without the mutex, so the callback may enqueue or cancel on this queue.
  queue->completion_(request, result, &forwarded, nullptr);
  {
    // A completion that cancelled its own key may have queued a new request in the same item:
    // the item is this request's only while it still holds the request.
    sys::ScopedLock lock(queue->mutex_);
    // An item that cancel or destroy has taken is no longer on this list. releaseRunning then
    // returns its connection and lowers the count, so neither happens twice.
    for (Node* n = queue->running_.next; n != &queue->running_; n = n->next) {
      if (n == item && item->request == request) {
        Node::unlink(item);
        queue->releaseConnection(item->cachedConnection);
        item->cachedConnection = nullptr;
        item->request = nullptr;
        Node::insertBefore(item, &queue->free_);
        --queue->runningCount_;
        break;
      }
    }
  }
  // The finished request has freed a place, and this call fills it from the pending list.
  queue->dispatch();
}

void HTTPRequestQueueImpl::releaseRunning(Node& cancelled) {
  while (cancelled.isLinked()) {
    auto* item = first<HTTPRequestQueueItem>(cancelled);
    Node::unlink(item);
    // The item's completion may end meanwhile, and with it the request record: the request is
    // found through its connection, which the item keeps, not through item->request.
    releasePendingRequest(item->cachedConnection->connection, reinterpret_cast<uint64_t>(this),
                          reinterpret_cast<uint64_t>(item));  // waits for a completion that runs now
    // Taken only after the wait above: a completion that is still running needs this mutex to
    // finish, and holding it while waiting would block both.
    sys::ScopedLock lock(mutex_);
    releaseConnection(item->cachedConnection);
    item->cachedConnection = nullptr;
    item->request = nullptr;
    Node::insertBefore(item, &free_);
    --runningCount_;
  }
}

}  // namespace

// Splits the URL into an address and the remaining path. The other overload copies both into the
// item, so the caller's string need not outlive the call.
bool HTTPRequestQueue::enqueue(const char* url, uint32_t method, uint64_t userKey) {
  if (!url || std::strlen(url) > HTTP_QUEUE_MAX_URL) return false;
  NetAddress address;
  const char* rest = address.parseURL(url);
  if (!address.isValid()) return false;
  return enqueue(address, rest, method, userKey);
}

// Returns false for an invalid address, a null or overlong path, or when the pool has no free
// item; nothing is queued then and the completion is not called.
bool HTTPRequestQueue::enqueue(const NetAddress& address, const char* path, uint32_t method,
                               uint64_t userKey) {
  auto* self = static_cast<HTTPRequestQueueImpl*>(this);
  if (!address.isValid() || !path || std::strlen(path) > HTTP_QUEUE_MAX_URL) return false;
  bool idle = false;
  {
    sys::ScopedLock lock(self->mutex_);
    // Takes the tail of the free list, which is the item freed last.
    auto* item = self->free_.isLinked() ? static_cast<HTTPRequestQueueItem*>(self->free_.prev) : nullptr;
    if (!item) return false;
    Node::unlink(item);
    // Fits because the length was checked above and the buffer has one more byte for the
    // terminator.
    std::strcpy(item->url, path);
    item->method = method;
    item->userKey = userKey;
    item->request = nullptr;
    item->cachedConnection = nullptr;
    item->address = address;
    item->path = item->url;
    Node::insertBefore(item, &self->pending_);
    idle = self->runningCount_ == 0;
  }
  // Called after the scope has released the mutex, which dispatch takes itself. While requests are
  // running, their completions start the pending items.
  if (idle) self->dispatch();
  return true;
}

// Removes the pending items with this key and then cancels the running ones, waiting for each.
// Only pending removals are counted: two pending and one running give 2. No completion is called
// here for the pending ones.
uint32_t HTTPRequestQueue::cancel(uint64_t userKey) {
  auto* self = static_cast<HTTPRequestQueueImpl*>(this);
  uint32_t removed = 0;
  Node cancelled;
  {
    sys::ScopedLock lock(self->mutex_);
    for (Node* n = self->pending_.next; n != &self->pending_;) {
      // Read before the node moves, since relinking it into another list changes its next pointer.
      Node* next = n->next;
      if (static_cast<HTTPRequestQueueItem*>(n)->userKey == userKey) {
        Node::unlink(n);
        Node::insertBefore(n, &self->free_);
        ++removed;
      }
      n = next;
    }
    for (Node* n = self->running_.next; n != &self->running_;) {
      Node* next = n->next;
      if (static_cast<HTTPRequestQueueItem*>(n)->userKey == userKey) {
        Node::unlink(n);
        Node::insertBefore(n, &cancelled);
      }
      n = next;
    }
  }
  // Noted now because releaseRunning empties the list.
  const bool freedRunning = cancelled.isLinked();
  self->releaseRunning(cancelled);
  // The items waiting behind the cancelled ones start now: their owners may never enqueue again.
  if (freedRunning) self->dispatch();
  return removed;
}

HTTPRequestQueue* createHTTPRequestQueue(utils::IHeap* heap, HTTPQueueCompletion completion,
                                         uint64_t context, uint32_t maxRunning, uint32_t itemCount,
                                         uint32_t timeoutMs, const uint32_t* options) {
  auto* queue = utils::heapNew<HTTPRequestQueueImpl>(heap, heap, completion, context, maxRunning,
                                                     timeoutMs, options ? *options : 0);
  if (!queue) return nullptr;
  auto* items = static_cast<HTTPRequestQueueItem*>(
      heap->allocate(sizeof(HTTPRequestQueueItem) * itemCount, alignof(HTTPRequestQueueItem)));
  // A null block is accepted when no items were asked for; such a queue refuses every enqueue.
  if (!items && itemCount) {
    utils::heapDelete(heap, queue);
    return nullptr;
  }
  queue->items_ = items;
  queue->itemCount_ = itemCount;
  for (uint32_t i = 0; i < itemCount; ++i) {
    new (&items[i]) HTTPRequestQueueItem();
    Node::insertBefore(&items[i], &queue->free_);
  }
  return queue;
}

void destroyHTTPRequestQueue(HTTPRequestQueue* queue) {
  if (!queue) return;
  auto* self = static_cast<HTTPRequestQueueImpl*>(queue);
  Node cancelled;
  {
    sys::ScopedLock lock(self->mutex_);
    // Keeps dispatch from starting anything more, including when a completion that is still
    // running calls it.
    self->destroying_ = true;
    while (self->pending_.isLinked()) {
      Node* n = self->pending_.next;
      Node::unlink(n);
      Node::insertBefore(n, &self->free_);
    }
    while (self->running_.isLinked()) {
      Node* n = self->running_.next;
      Node::unlink(n);
      Node::insertBefore(n, &cancelled);
    }
  }
  // Must come before the connections and items are destroyed, as running requests use both.
  self->releaseRunning(cancelled);
  for (HTTPCachedConnection& slot : self->connections_) {
    destroyHTTPConnection(slot.connection);
    destroyHTTPCredentials(slot.credentials);
  }
  // The items were built by placement new in one raw block, so their destructors are run by hand
  // before the block is returned.
  for (uint32_t i = 0; i < self->itemCount_; ++i) self->items_[i].~HTTPRequestQueueItem();
  utils::IHeap* heap = self->heap_;
  heap->deallocate(self->items_);
  utils::heapDelete(heap, self);
}

}  // namespace net
