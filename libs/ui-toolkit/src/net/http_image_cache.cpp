/*
 * Downloads JPEG images and keeps them in a fixed number of reference-counted entries. An entry
 * sits in used_ while someone holds it and otherwise in free_, where it can still be found until
 * its place is reused. The download callback decodes and queues a result under mutex_, then posts
 * a task, and takeOverResults moves results into entries on the main task queue. pendingKeys_ is
 * used without the lock by the request methods, so those belong on the main thread too.
 */
#include "ui/net/http_image_cache.h"

#include <new>

#include "foundation/graphics/jpeg/jpeg_decode.h"
#include "foundation/net/http_request_queue.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/task_queue.h"
#include "ui/core/rendering/ui_bitmap.h"

namespace {

using Node = utils::intrusive_list_node;

uint64_t nowMs() { return sys::counterToMs(sys::performanceCounter()); }

constexpr float BITMAP_DPI = 96.0f;

}  // namespace

HTTPImageCache::HTTPImageCache(uint32_t capacity, utils::IHeap* heap)
    : heap_(heap), capacity_(capacity), results_(heap), pendingKeys_(heap) {
  entries_ = static_cast<CachedImage*>(heap->allocate(sizeof(CachedImage) * capacity, alignof(CachedImage)));
  FATAL_ASSERT(entries_ || capacity == 0);
  for (uint32_t i = 0; i < capacity; ++i) {
    new (&entries_[i]) CachedImage();
    Node::insertBefore(&entries_[i], &free_);
  }
  queue_ = net::createHTTPRequestQueue(heap, &HTTPImageCache::onDownloadComplete,
                                       reinterpret_cast<uint64_t>(this), MAX_RUNNING, QUEUE_ITEMS,
                                       TIMEOUT_MS, nullptr);
  FATAL_ASSERT(queue_);
}

HTTPImageCache::~HTTPImageCache() {
  // No completion can post once the queue is gone; only then are the posted tasks cancelled.
  net::destroyHTTPRequestQueue(queue_);
  sys::cancelTasks(sys::getMainTaskQueue(), this, nullptr);
  for (Result& result : results_) gfx::releaseDecodedImage(&result.image);
  results_.clear();
  for (uint32_t i = 0; i < capacity_; ++i) entries_[i].~CachedImage();
  heap_->deallocate(entries_);
}

// Neither looks in the cache nor merges equal keys, so callers should try lookup and isPending
// first. True means only that the download was queued.
bool HTTPImageCache::requestImage(uint64_t key, const char* url) {
  if (!url || !url[0]) return false;
  if (!pendingKeys_.push_back(key)) return false;
  if (!queue_->enqueue(url, net::HV_Get, key)) {
    // Nothing was added since the push, so the last key is the one to take back.
    pendingKeys_.pop_back();
    return false;
  }
  return true;
}

bool HTTPImageCache::requestImage(uint64_t key, const net::NetAddress& address, const char* path) {
  if (!address.isValid() || !path) return false;
  if (!pendingKeys_.push_back(key)) return false;
  if (!queue_->enqueue(address, path, net::HV_Get, key)) {
    pendingKeys_.pop_back();
    return false;
  }
  return true;
}

bool HTTPImageCache::isPending(uint64_t key) const {
  for (uint64_t pending : pendingKeys_) {
    if (pending == key) return true;
  }
  return false;
}

bool HTTPImageCache::forgetPending(uint64_t key) {
  for (size_t i = 0; i < pendingKeys_.size(); ++i) {
    if (pendingKeys_[i] == key) {
      pendingKeys_.eraseUnordered(i);
      return true;
    }
  }
  return false;
}

void HTTPImageCache::cancelRequest(uint64_t key) {
  if (!isPending(key)) return;
  queue_->cancel(key);
  // The same key may have been requested more than once, so every copy is removed.
  while (forgetPending(key)) {
  }
}

HTTPImageCache::CachedImage* HTTPImageCache::find(Node& list, uint64_t key, uint64_t oldest) {
  for (Node* n = list.next; n != &list; n = n->next) {
    auto* entry = static_cast<CachedImage*>(n);
    if (entry->key == key && entry->timeStamp >= oldest) return entry;
  }
  return nullptr;
}

// Returns a held entry that must be given back with release, or null. Entries in free_ are revived
// by moving them to used_.
HTTPImageCache::CachedImage* HTTPImageCache::lookup(uint64_t key, uint64_t maximumAgeMs) {
  const uint64_t now = nowMs();
  // Guards against unsigned wrap: at 5000 ms with a maximum age of 60000 the limit is 0, and any
  // age passes.
  const uint64_t oldest = now > maximumAgeMs ? now - maximumAgeMs : 0;
  if (CachedImage* entry = find(used_, key, oldest)) {
    ++entry->referenceCount;
    return entry;
  }
  if (CachedImage* entry = find(free_, key, oldest)) {
    Node::unlink(entry);
    Node::insertBefore(entry, &used_);
    entry->referenceCount = 1;
    return entry;
  }
  return nullptr;
}

void HTTPImageCache::release(CachedImage* entry) {
  FATAL_ASSERT(entry && entry->referenceCount > 0);
  if (--entry->referenceCount == 0) {
    Node::unlink(entry);
    // Goes to the front of free_ with key and picture intact. New images take from the back, so
    // the entry released longest ago is replaced first.
    Node::insertBefore(entry, free_.next);
  }
}

// Takes entries back even while they are held. Pointers from lookup must not be used or released
// afterwards, as release would hit its assertion on a count of 0.
void HTTPImageCache::clear() {
  for (uint64_t key : pendingKeys_) queue_->cancel(key);
  pendingKeys_.clear();
  while (used_.isLinked()) {
    Node* n = used_.next;
    Node::unlink(n);
    Node::insertBefore(n, &free_);
  }
  for (uint32_t i = 0; i < capacity_; ++i) {
    // This value marks an entry without a picture, so it must not serve as a real key.
    entries_[i].key = ~uint64_t(0);
    entries_[i].referenceCount = 0;
    UIBitmap::reset(entries_[i].picture);
  }
}

void HTTPImageCache::onDownloadComplete(net::HTTPRequest*, net::HTTPResult result,
                                        net::HTTPResponseInfo* info, const void*) {
  auto* cache = reinterpret_cast<HTTPImageCache*>(info->context1);
  Result decoded{};
  // context1 is the cache given when the queue was created, context2 the key given to enqueue. A
  // failed download is queued too, with no pixels, so that its key stops being pending.
  decoded.key = info->context2;
  if (result == net::HR_Success && info->body) {
    gfx::decodeJpeg(&decoded.image, cache->heap_, info->body, info->bodySize, gfx::CS_BGRA, false);
  }
  {
    sys::ScopedLock lock(cache->mutex_);
    if (!cache->results_.push_back(decoded)) gfx::releaseDecodedImage(&decoded.image);
  }
  sys::postTask(sys::getMainTaskQueue(), &HTTPImageCache::onMainThreadUpdate, cache, nullptr, 0);
}

void HTTPImageCache::onMainThreadUpdate(void* context, void*, uint64_t) {
  static_cast<HTTPImageCache*>(context)->takeOverResults();
}

// One call takes all queued results, so a later task may find none.
void HTTPImageCache::takeOverResults() {
  sys::ScopedLock lock(mutex_);
  for (Result& result : results_) {
    gfx::DecodedImage& image = result.image;
    // A key that was cancelled or cleared meanwhile is not taken in.
    const bool wanted = forgetPending(result.key);
    // When every entry is held, the image is dropped and must be requested again.
    if (wanted && image.pixels && image.format == gfx::CS_BGRA && free_.isLinked()) {
      auto* entry = static_cast<CachedImage*>(free_.prev);
      Node::unlink(entry);
      UIBitmap::createFromPixels(entry->picture, image.width, image.height, image.stride,
                                 image.pixels, BITMAP_DPI, BITMAP_DPI);
      const bool made = UIBitmap::isValid(entry->picture);
      entry->timeStamp = nowMs();
      entry->key = made ? result.key : ~uint64_t(0);
      entry->referenceCount = 0;
      // keep_ runs with mutex_ held and the entry in neither list, so it must not look up, release
      // or clear. Returning true makes it the holder of one reference, to be released later.
      const bool keep = made && keep_ && keep_(this, entry);
      if (keep) {
        entry->referenceCount = 1;
        Node::insertBefore(entry, &used_);
      } else {
        // Not kept, but if the bitmap was made, lookup can still find it here.
        Node::insertBefore(entry, free_.next);
      }
    }
    gfx::releaseDecodedImage(&image);
  }
  results_.clear();
}
