/*
 * Finds devices by network scan and fetches their thumbnails, answering callers through callbacks.
 * Scan replies are parsed into a device list under devicesMutex_; tasks on the main queue then
 * tell listeners of new records or of the scan's end, while a lookup by MAC is answered by the
 * matching record or, with null, by that end. Thumbnails go through a fixed ring of cache entries
 * under thumbnailMutex_, matched to replies by request id, and a task on the main queue reports
 * the finished ones. Destruction goes through destroyDeviceDiscoveryManager(), which first cuts
 * off replies and queued tasks.
 */
#include "device_discovery_manager_impl.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "xcmplus/network_scanner.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace cfg {

namespace {

constexpr uint32_t THUMBNAIL_COMMAND = 0x099e0c30;
constexpr uint32_t THUMBNAIL_TIMEOUT_MS = 5000;

bool sameMac(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 6) == 0; }

// Keeps one entry per context: adding again replaces its callback, and revives an entry that was
// marked removed during a dispatch but not yet erased.
template <typename List, typename Fn>
void addTo(List& list, Fn callback, void* context) {
  for (auto& entry : list) {
    if (entry.context == context) {
      entry.callback = callback;
      entry.removed = false;
      return;
    }
  }
  list.push_back({callback, context, false});
}

// A null callback matches whatever the context registered. During a dispatch entries are only
// marked, because erasing would shift the list under the loop that walks it by index; that
// dispatch erases them when it ends.
template <typename List, typename Fn>
void removeFrom(List& list, Fn callback, void* context, bool dispatching) {
  for (auto& entry : list) {
    if (entry.context == context && (!callback || entry.callback == callback)) {
      entry.removed = true;
    }
  }
  if (!dispatching) {
    std::erase_if(list, [](const auto& e) { return e.removed; });
  }
}

}  // namespace

DeviceDiscoveryManagerImpl::DeviceDiscoveryManagerImpl(utils::IHeap* heap,
                                                       sys::TaskQueueManaged* mainQueue)
    : heap_(heap), mainQueue_(mainQueue) {
  void* memory = heap_->allocate(sizeof(Thumbnail) * THUMBNAIL_CACHE_SIZE, alignof(Thumbnail));
  FATAL_ASSERT(memory != nullptr);
  cache_ = static_cast<Thumbnail*>(memory);
  // Entries are raw memory that is zeroed, never constructed, and the destructor frees the block
  // without destroying them, so Thumbnail must stay plain data.
  for (uint32_t i = 0; i < THUMBNAIL_CACHE_SIZE; ++i) {
    std::memset(&cache_[i], 0, sizeof(Thumbnail));
    cache_[i].state = TS_Free;
  }
  devices_.reserve(64);
}

DeviceDiscoveryManagerImpl::~DeviceDiscoveryManagerImpl() { heap_->deallocate(cache_); }

// Starts from an empty list, so devices found earlier are gone until they answer again; pending
// lookups are kept and wait for this scan.
void DeviceDiscoveryManagerImpl::triggerScan(uint32_t kind) {
  {
    sys::ScopedLock lock(devicesMutex_);
    notifyPosted_ = 0;
    previousCount_ = 0;
    devices_.clear();
    scanId_ = 0;
  }
  // The lock is released around this call because replies, handled in onScanReply, need it to add
  // their records.
  const uint16_t id =
      xcmplus::NetworkScanner::triggerScan(kind == 1 ? 53 : 21, 255, 0, &onScanReply, this);
  sys::ScopedLock lock(devicesMutex_);
  scanId_ = id;
}

void DeviceDiscoveryManagerImpl::onScanReply(void* context, const xcmplus::XcmHeader& header,
                                             xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<DeviceDiscoveryManagerImpl*>(context);
  // The library ends a scan with a time-out reply of no bytes. A device's reply too short to hold
  // a record is dropped: taken for the end, it ended the scan for every listener and lookup.
  if (header.errorCode == xcmplus::protocol::ERROR_TIMEOUT) {
    // Scan ids are kept as 16 bits, so the reply's id is cut to the same width before
    // endOfScanTask compares the two.
    const uint16_t id = static_cast<uint16_t>(header.requestId);
    sys::postTask(self->mainQueue_, &endOfScanTask, self, &id, sizeof id);
    return;
  }
  if (header.errorCode != 0 || payload.unread() < 4) {
    return;
  }
  // Big-endian: bytes 12 34 56 78 (hex) give 0x12345678. The first byte is widened to unsigned
  // before the shift, since as an int a value from 0x80 up would run into the sign bit.
  uint32_t magic = static_cast<uint32_t>(payload.current()[0]) << 24 | payload.current()[1] << 16 |
                   payload.current()[2] << 8 | payload.current()[3];
  if (magic == xcmplus::protocol::SCAN_BINARY_REPLY) {
    return;
  }
  DiscoveredDevice record;
  if (parseScanReply(payload.current(), payload.unread(), record)) {
    self->addRecord(record);
  }
}

void DeviceDiscoveryManagerImpl::addRecord(const DiscoveredDevice& record) {
  sys::ScopedLock lock(devicesMutex_);
  // A full list takes no more records, but a lookup of this MAC is still answered.
  bool known = devices_.size() >= MAX_DISCOVERED_DEVICES ||
               std::any_of(devices_.begin(), devices_.end(), [&](const DiscoveredDevice& d) {
                 // A device is identified by MAC and protocol port together, so one MAC answering
                 // on two ports makes two records.
                 return sameMac(d.mac, record.mac) && d.protocolPort == record.protocolPort;
               });
  if (!known) {
    devices_.push_back(record);
    // One task serves a burst: records that arrive before it runs are reported by it, without
    // posting more.
    if (notifyPosted_ == 0) {
      notifyPosted_ = 1;
      sys::postTask(mainQueue_, &notifyTask, this, nullptr, 0);
    }
  }
  // Answers each lookup of this MAC at once, on the replying thread and with devicesMutex_ held.
  // The entry is copied out and removed before its callback runs, and the last entry takes its
  // place, so the index stays put to examine that one too.
  for (size_t i = 0; i < lookups_.size();) {
    if (sameMac(lookups_[i].mac, record.mac)) {
      LookupEntry entry = lookups_[i];
      lookups_[i] = lookups_.back();
      lookups_.pop_back();
      entry.callback(entry.context, &entry, &record);
    } else {
      ++i;
    }
  }
}

// Gives listeners the whole list with its present and previously reported size. New records go to
// the end, so if nothing was removed, 8 devices after 5 means that indexes 5 to 7 are new. The
// array is the live list, valid only during the callback.
void DeviceDiscoveryManagerImpl::notifyTask(void* context, void*, uint64_t) {
  auto* self = static_cast<DeviceDiscoveryManagerImpl*>(context);
  sys::ScopedLock lock(self->devicesMutex_);
  if (self->devices_.empty()) {
    return;
  }
  // Cleared before the listeners run, so a record added after this report posts a new task.
  self->notifyPosted_ = 0;
  uint32_t count = static_cast<uint32_t>(self->devices_.size());
  {
    sys::ScopedLock subscriptions(self->subscriptionsMutex_);
    ++self->dispatching_;
    for (size_t i = 0; i < self->listeners_.size(); ++i) {
      if (!self->listeners_[i].removed) {
        self->listeners_[i].callback(self->listeners_[i].context, self->devices_.data(), count,
                                     self->previousCount_);
      }
    }
    // Only the outermost dispatch erases the marked entries, so the indexes of an enclosing loop
    // stay right.
    if (--self->dispatching_ == 0) {
      std::erase_if(self->listeners_, [](const auto& e) { return e.removed; });
    }
  }
  self->previousCount_ = count;
}

void DeviceDiscoveryManagerImpl::endOfScanTask(void* context, void* payload, uint64_t size) {
  auto* self = static_cast<DeviceDiscoveryManagerImpl*>(context);
  // The end of a scan that a later one replaced before this task ran ends nothing: the lookups
  // queued since wait for the scan they started.
  uint16_t id = 0;
  if (size == sizeof id) std::memcpy(&id, payload, sizeof id);
  {
    sys::ScopedLock lock(self->devicesMutex_);
    // A scanId_ of 0, as it is until triggerScan has stored the new id, lets any end through.
    if (self->scanId_ != 0 && id != self->scanId_) return;
  }
  {
    sys::ScopedLock subscriptions(self->subscriptionsMutex_);
    ++self->dispatching_;
    for (size_t i = 0; i < self->listeners_.size(); ++i) {
      if (!self->listeners_[i].removed) {
        // Null with zero counts is the sign that the scan is over; listeners get it before the
        // unanswered lookups do.
        self->listeners_[i].callback(self->listeners_[i].context, nullptr, 0, 0);
      }
    }
    if (--self->dispatching_ == 0) {
      std::erase_if(self->listeners_, [](const auto& e) { return e.removed; });
    }
  }
  sys::ScopedLock lock(self->devicesMutex_);
  std::vector<LookupEntry> lookups;
  // Taking the list away first means that a lookup queued from here on is not answered by this end
  // but waits for its own scan.
  lookups.swap(self->lookups_);
  for (const LookupEntry& entry : lookups) {
    entry.callback(entry.context, &entry, nullptr);
  }
}

void DeviceDiscoveryManagerImpl::addListener(ScanCallback callback, void* context) {
  sys::ScopedLock lock(subscriptionsMutex_);
  addTo(listeners_, callback, context);
}

void DeviceDiscoveryManagerImpl::removeListener(ScanCallback callback, void* context) {
  sys::ScopedLock lock(subscriptionsMutex_);
  removeFrom(listeners_, callback, context, dispatching_ != 0);
}

void DeviceDiscoveryManagerImpl::addThumbnailListener(ThumbnailCallback callback, void* context) {
  addTo(thumbnailListeners_, callback, context);
}

void DeviceDiscoveryManagerImpl::removeThumbnailListener(ThumbnailCallback callback,
                                                         void* context) {
  removeFrom(thumbnailListeners_, callback, context, thumbnailDispatching_ != 0);
}

uint32_t DeviceDiscoveryManagerImpl::getDeviceCount() const {
  sys::ScopedLock lock(devicesMutex_);
  return static_cast<uint32_t>(devices_.size());
}

bool DeviceDiscoveryManagerImpl::getDevice(uint32_t index, DiscoveredDevice& out) const {
  sys::ScopedLock lock(devicesMutex_);
  if (index >= devices_.size()) {
    return false;
  }
  // A copy, so the caller's record stays valid when a scan clears the list.
  out = devices_[index];
  return true;
}

// Gives the first record with this MAC, whatever its protocol port.
bool DeviceDiscoveryManagerImpl::findDevice(const uint8_t mac[6], DiscoveredDevice& out) const {
  sys::ScopedLock lock(devicesMutex_);
  for (const DiscoveredDevice& d : devices_) {
    if (sameMac(d.mac, mac)) {
      out = d;
      return true;
    }
  }
  return false;
}

// Removes the first record with this MAC; one on another port stays. Later records move down an
// index.
bool DeviceDiscoveryManagerImpl::removeDevice(const uint8_t mac[6]) {
  sys::ScopedLock lock(devicesMutex_);
  auto it = std::find_if(devices_.begin(), devices_.end(),
                         [&](const DiscoveredDevice& d) { return sameMac(d.mac, mac); });
  if (it == devices_.end()) {
    return false;
  }
  devices_.erase(it);
  return true;
}

// Appends every match to out and leaves what it already holds.
bool DeviceDiscoveryManagerImpl::findDevicesByAddress(uint32_t ipv4,
                                                      std::vector<DiscoveredDevice>& out) const {
  sys::ScopedLock lock(devicesMutex_);
  bool found = false;
  for (const DiscoveredDevice& d : devices_) {
    if (d.ipv4 == ipv4) {
      out.push_back(d);
      found = true;
    }
  }
  return found;
}

// A device already in the list is answered inside this call, with devicesMutex_ held. Otherwise
// the lookup is queued and a new scan started, which empties the list. False means the queue is
// full, and then the callback is not called.
bool DeviceDiscoveryManagerImpl::lookupDevice(const uint8_t mac[6], LookupCallback callback,
                                              void* context) {
  {
    sys::ScopedLock lock(devicesMutex_);
    for (const DiscoveredDevice& d : devices_) {
      if (sameMac(d.mac, mac)) {
        LookupEntry entry{};
        std::memcpy(entry.mac, mac, 6);
        entry.callback = callback;
        entry.context = context;
        callback(context, &entry, &d);
        return true;
      }
    }
    if (lookups_.size() >= MAX_PENDING_LOOKUPS) {
      return false;
    }
    LookupEntry entry{};
    std::memcpy(entry.mac, mac, 6);
    entry.callback = callback;
    entry.context = context;
    // Queued before the scan starts, so that even the first reply finds it. The lock ends with
    // this block because triggerScan takes it itself.
    lookups_.push_back(entry);
  }
  triggerScan(0);
  return true;
}

// Cancelled lookups get no callback. A null callback drops all those of the context.
void DeviceDiscoveryManagerImpl::cancelLookups(LookupCallback callback, void* context) {
  sys::ScopedLock lock(devicesMutex_);
  std::erase_if(lookups_, [&](const LookupEntry& e) {
    return e.context == context && (!callback || e.callback == callback);
  });
}

// Returns what the cache has and sends a request only if needed. A complete picture is enough
// unless refresh is set; a request already pending for the same MAC and line is not repeated
// unless a complete picture is being refreshed; old data is enough without refresh. The bytes
// returned point into the cache and hold only until their entry is reused.
void DeviceDiscoveryManagerImpl::getThumbnail(ThumbnailResult& out, const uint8_t mac[6],
                                              uint16_t line, bool refresh) {
  out = {0xffff, nullptr, 0};
  Thumbnail* entry = nullptr;
  {
    sys::ScopedLock lock(thumbnailMutex_);
    // The counter grows by one for each ring slot taken, so before the first round is over only
    // that many entries have been used: at 3, entries 0 to 2.
    uint64_t used = std::min<uint64_t>(requestCounter_, THUMBNAIL_CACHE_SIZE);
    const Thumbnail* answerEntry = nullptr;
    bool pending = false;
    bool oldData = false;
    for (uint64_t i = 0; i < used; ++i) {
      Thumbnail& t = cache_[i];
      if (!sameMac(t.mac, mac) || t.line != line) {
        continue;
      }
      if (t.state == TS_Complete) {
        out = {t.requestId, t.bytes, t.count};
        answerEntry = &t;
        if (!refresh) {
          return;
        }
        break;
      }
      if (t.state == TS_OldData) {
        out.bytes = t.bytes;
        out.count = t.count;
        answerEntry = &t;
        oldData = true;
      } else if (t.state == TS_Pending) {
        out.status = t.requestId;
        pending = true;
      }
    }
    if (!answerEntry || answerEntry->state != TS_Complete) {
      if (pending || (oldData && !refresh)) {
        return;
      }
    }
    // A new request: the first failed entry, else the next of the ring, else a matching one.
    Thumbnail* failed = nullptr;
    Thumbnail* firstMatch = nullptr;
    Thumbnail* lastOld = nullptr;
    for (uint64_t i = 0; i < used; ++i) {
      Thumbnail& t = cache_[i];
      if (t.state == TS_Free) {
        failed = &t;
        break;
      }
      if (sameMac(t.mac, mac) && t.line == line && t.state != TS_Pending) {
        if (t.state == TS_OldData) {
          // Read before the state is overwritten below, so lastOld is an entry that was old before
          // this call, not a complete one being demoted now.
          lastOld = &t;
        }
        if (!firstMatch) {
          firstMatch = &t;
        }
        t.state = TS_OldData;
      }
    }
    if (failed) {
      entry = failed;
    } else if (requestCounter_ < THUMBNAIL_CACHE_SIZE || !firstMatch) {
      entry = &cache_[requestCounter_ % THUMBNAIL_CACHE_SIZE];
      ++requestCounter_;
    } else {
      // Reusing an entry that was already old keeps the newer picture, just demoted, available
      // while the request runs.
      entry = lastOld ? lastOld : firstMatch;
    }
    // The chosen entry's buffer will receive the new picture, so it must not be handed out as the
    // current one.
    if (out.bytes == entry->bytes) {
      out.bytes = nullptr;
      out.count = 0;
    }
    std::memcpy(entry->mac, mac, 6);
    entry->line = line;
    entry->count = 0;
    entry->requestId = 0;
    // The reply can arrive before sendRequest returns the id. Until the id is stored,
    // onThumbnailReply cannot match this entry and parks the reply in early_.
    entry->idKnown = false;
    entry->state = TS_Pending;
  }
  uint16_t id = xcmplus::NetworkScanner::sendRequest(THUMBNAIL_TIMEOUT_MS, mac, THUMBNAIL_COMMAND,
                                                     0xFFFFFFFF, line, xcmplus::noPayload,
                                                     &onThumbnailReply, this);
  sys::ScopedLock lock(thumbnailMutex_);
  // Only the low 8 bits identify a request, here and in onThumbnailReply: id 0x0123 is kept as
  // 0x23.
  entry->requestId = static_cast<uint16_t>(id & 0xff);
  entry->idKnown = true;
  out.status = entry->requestId;
  for (size_t i = 0; i < early_.size(); ++i) {
    if (early_[i].requestId == entry->requestId) {
      const EarlyReply& e = early_[i];
      // An oversized early reply was kept without its bytes; a count one above the limit makes
      // finishThumbnail store an empty picture and copy nothing.
      finishThumbnail(*entry, e.bytes.data(), e.tooLarge ? MAX_THUMBNAIL_BYTES + 1 : e.bytes.size(),
                      e.failed);
      early_.erase(early_.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  // Once no request waits for its id, the rest answered requests whose entries were taken
  // meanwhile: they belong to no request.
  if (!waitingForId()) early_.clear();
}

// The caller must hold thumbnailMutex_.
bool DeviceDiscoveryManagerImpl::waitingForId() const {
  return std::any_of(cache_, cache_ + THUMBNAIL_CACHE_SIZE,
                     [](const Thumbnail& t) { return t.state == TS_Pending && !t.idKnown; });
}

// Call with thumbnailMutex_ held. A failed or empty reply frees the entry, which getThumbnail then
// prefers for its next request.
void DeviceDiscoveryManagerImpl::finishThumbnail(Thumbnail& entry, const uint8_t* bytes,
                                                 size_t count, bool failed) {
  if (failed || count == 0) {
    entry.state = TS_Free;
    entry.count = 0;
  } else {
    entry.state = TS_Complete;
    // Larger pictures than the cache holds are complete with no bytes.
    entry.count = count <= MAX_THUMBNAIL_BYTES ? count : 0;
    if (entry.count) {
      std::memcpy(entry.bytes, bytes, count);
    }
  }
  if (std::find(finished_.begin(), finished_.end(), &entry) == finished_.end()) {
    finished_.push_back(&entry);
    // Only the first entry posts a task; those added before it runs are reported with it, as
    // thumbnailTask empties the list.
    if (finished_.size() == 1) {
      sys::postTask(mainQueue_, &thumbnailTask, this, nullptr, 0);
    }
  }
}

void DeviceDiscoveryManagerImpl::onThumbnailReply(void* context, const xcmplus::XcmHeader& header,
                                                  xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<DeviceDiscoveryManagerImpl*>(context);
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  // The picture starts after 12 bytes, so a reply of 12 or fewer has none and counts as failed,
  // while 13 give a picture of one byte.
  bool failed = header.errorCode != 0 || payload.unread() <= 12;
  if (!failed) {
    payload.skip(12);
    bytes = payload.current();
    count = payload.unread();
  }
  uint16_t id = static_cast<uint16_t>(header.requestId & 0xff);
  sys::ScopedLock lock(self->thumbnailMutex_);
  for (uint32_t i = 0; i < THUMBNAIL_CACHE_SIZE; ++i) {
    Thumbnail& t = self->cache_[i];
    if (t.state == TS_Pending && t.idKnown && t.requestId == id) {
      self->finishThumbnail(t, bytes, count, failed);
      return;
    }
  }
  // Before sendRequest has returned the id: kept until the id is stored. With no request
  // waiting for its id, the answer is of one whose entry another request took.
  if (self->waitingForId() && self->early_.size() < THUMBNAIL_CACHE_SIZE) {
    // The bytes are copied because they must outlast this callback; an oversized picture is only
    // flagged.
    EarlyReply early{id, {}, failed, count > MAX_THUMBNAIL_BYTES};
    if (!early.tooLarge && count) {
      early.bytes.assign(bytes, bytes + count);
    }
    self->early_.push_back(std::move(early));
  }
}

// Listeners run with thumbnailMutex_ held and get null and 0 for a failed or oversized picture.
// The bytes point into the cache entry.
void DeviceDiscoveryManagerImpl::thumbnailTask(void* context, void*, uint64_t) {
  auto* self = static_cast<DeviceDiscoveryManagerImpl*>(context);
  sys::ScopedLock lock(self->thumbnailMutex_);
  ++self->thumbnailDispatching_;
  for (Thumbnail* t : self->finished_) {
    for (size_t i = 0; i < self->thumbnailListeners_.size(); ++i) {
      auto& l = self->thumbnailListeners_[i];
      if (!l.removed) {
        l.callback(l.context, t->requestId, t->count ? t->bytes : nullptr, t->count);
      }
    }
  }
  self->finished_.clear();
  if (--self->thumbnailDispatching_ == 0) {
    std::erase_if(self->thumbnailListeners_, [](const auto& e) { return e.removed; });
  }
}

DeviceDiscoveryManager* createDeviceDiscoveryManager(utils::IHeap* heap,
                                                     sys::TaskQueueManaged* mainQueue) {
  return utils::heapNew<DeviceDiscoveryManagerImpl>(heap, heap, mainQueue);
}

void destroyDeviceDiscoveryManager(DeviceDiscoveryManager* manager) {
  if (!manager) {
    return;
  }
  auto* impl = static_cast<DeviceDiscoveryManagerImpl*>(manager);
  // The order matters: replies can post tasks, so they are cut off first; queued tasks hold this
  // pointer, so they are cancelled next; only then is the object deleted.
  xcmplus::System::unregisterCallback(nullptr, impl);
  sys::cancelTasks(impl->mainQueue(), impl, nullptr);
  utils::heapDelete(impl->heap(), impl);
}

}  // namespace cfg
