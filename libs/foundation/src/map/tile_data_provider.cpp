/*
 * Supplies map tiles as layers of one GPU texture, loaded from the disk cache or over HTTP.
 * acquireTile returns a filled slot or queues the key; update uploads decoded tiles, drops
 * finished requests and starts new ones, asking the cache before the proxy. Cache and HTTP
 * callbacks decode into pooled buffers and leave reports for update. Keys on their way are kept in
 * inFlight_ so that they are not loaded twice. pending_ and requests_ have no lock, so
 * acquireTile, cancelRequestsOutside and update belong on one thread.
 */
#include "foundation/map/tile_data_provider.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/graphics/jpeg/jpeg_decode.h"
#include "foundation/io/file_functions.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/json/json.h"
#include "foundation/map/tile_cache.h"
#include "foundation/map/tile_png.h"
#include "foundation/map/tile_test_url.h"
#include "foundation/net/connectivity_manager.h"
#include "foundation/net/rest_client.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/profiler_hook.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/wall_clock.h"
#include "foundation/utils/heap.h"

namespace map {

namespace {

constexpr const char* ENVIRONMENT = "production";
constexpr uint32_t REQUEST_TIMEOUT_MS = 10000;
constexpr uint32_t MAX_PATH = 511;
// Seconds from 1970 to 2000, the wall clock's epoch.
constexpr uint64_t WALL_CLOCK_EPOCH_SECONDS = 946684800;
}  // namespace

// The clock counts 90 ticks per millisecond from 2000; the result counts milliseconds from 1970.
// 90000 ticks give 1000 + 946684800000 = 946684801000.
uint64_t TileDataProvider::nowMs() { return (sys::utcTimeNow() / 90) + WALL_CLOCK_EPOCH_SECONDS * 1000; }

TileDataProvider::TileDataProvider(utils::IHeap* heap, const TileDataProviderDesc& desc)
    : heap_(heap), desc_(desc), slotCount_(desc.gpuSlotCount), inUse_(heap), freeList_(heap) {
  std::snprintf(proxyURL_, sizeof(proxyURL_), "%s", desc.proxyURL ? desc.proxyURL : "");
  std::snprintf(clientId_, sizeof(clientId_), "%s", desc.clientId ? desc.clientId : "");
  // desc_ was copied with the caller's pointers. From here on it points to the provider's own
  // copies, so the caller's strings need not outlive the constructor.
  desc_.proxyURL = proxyURL_;
  desc_.clientId = clientId_;
  logoBuffers_ = static_cast<uint8_t*>(heap_->allocate(uint64_t(MAX_TILE_LOGOS) * TILE_LOGO_BYTES, 64));
  FATAL_ASSERT(logoBuffers_);

  infoClient_ = utils::heapNew<RESTClient>(heap_, heap_, proxyURL_, nullptr);
  testClient_ = utils::heapNew<RESTClient>(heap_, heap_, nullptr, nullptr);

  rhi::DeviceInfo info = rhi::getDeviceInfo(desc.device);
  textureType_ = (info.featureMask & 1) ? rhi::TEXTURE_2D_ARRAY : rhi::TEXTURE_3D;
  // A 3D texture holds one tile per depth slice, so its depth limit also limits the number of
  // slots.
  if (textureType_ == rhi::TEXTURE_3D) slotCount_ = std::min(slotCount_, info.maxTexture3D);
  // Slot 0 is never given to a tile, so at least one more is needed; slot numbers are kept in 16
  // bits, hence the upper bound.
  FATAL_ASSERT(slotCount_ >= 2 && slotCount_ <= 0xFFFF);
  slots_ = static_cast<TileSlot*>(heap_->allocate(sizeof(TileSlot) * slotCount_, alignof(TileSlot)));
  FATAL_ASSERT(slots_);
  for (uint32_t i = 0; i < slotCount_; ++i) slots_[i] = {TileKey::EMPTY, uint16_t(i), 0};

  // A report owns an upload buffer until update returns it, so there are never more reports than
  // buffers.
  reports_.reserve(UPLOAD_BUFFERS);
  // Eight bytes per pixel is twice what RGBA needs, which leaves the decoders working room: a tile
  // size of 256 gives 524288 bytes.
  uploadBufferBytes_ = uint64_t(desc.tileSize) * desc.tileSize * 8;
  poolBlock_ = static_cast<uint8_t*>(heap_->allocate(uploadBufferBytes_ * UPLOAD_BUFFERS, 64));
  FATAL_ASSERT(poolBlock_);
  for (uint32_t i = 0; i < UPLOAD_BUFFERS; ++i) poolFree_[poolFreeCount_++] = poolBlock_ + uploadBufferBytes_ * i;

  std::snprintf(language_, sizeof(language_), "%s", desc.languageTag ? desc.languageTag : "");
  desc_.languageTag = language_;

  inUse_.reserve(slotCount_);
  freeList_.reserve(slotCount_);
  // Starts at 1: slot 0 stays out of both lists, and the assertions on slotIdx elsewhere rely on
  // that.
  for (uint32_t i = 1; i < slotCount_; ++i) freeList_.push_back({TileKey::EMPTY, uint16_t(i)});

  cache_ = utils::heapNew<TileCache>(heap_, desc.diskTileCount, desc.diskTileBytes, desc.logoCount, desc.logoBytes);
  // Set before the cache is opened, because openCacheFile calls it while it runs.
  cache_->attributionCallback = [this](const uint8_t* block, const CachedLogo* table, const uint8_t* file) {
    restoreFromCache(block, table, file);
  };
  // A file of an earlier run gives its attribution at once; a missing one is made only when a map
  // first asks for a tile. A path too long to keep is no cache: cut short it would name another
  // file, which the cache would empty and resize.
  const std::u16string path = desc.cachePath ? desc.cachePath : u"";
  desc_.cachePath = nullptr;
  if (!path.empty() && path.size() < CACHE_PATH_UNITS) {
    path.copy(cachePath_, CACHE_PATH_UNITS - 1);
    desc_.cachePath = cachePath_;
    if (FILE* existing = io::openFileW(cachePath_, "rb")) {
      std::fclose(existing);
      openCache();
    }
  }
  cache_->tileCallback = [this](TileCache*, uint64_t key, const uint8_t* bytes, uint32_t size) {
    if (bytes) {
      // Runs on the cache's thread. A stored picture that proves to be no tile is discarded, so
      // that the next request downloads it instead of failing on the same bytes again.
      if (decodeTile(key, bytes, size) == DT_Refused) cache_->discardTile(key);
    } else {
      // The entry was replaced before it could be read. Without this the key would stay in flight
      // and could never be asked for again.
      clearInFlight(key);
    }
  };

  rhi::TextureDesc td;
  td.type = textureType_;
  td.format = rhi::FORMAT_R8G8B8A8_UNORM;
  td.bindFlags = rhi::BIND_SHADER_RESOURCE;
  td.width = desc.tileSize;
  td.height = desc.tileSize;
  td.depth = textureType_ == rhi::TEXTURE_3D ? slotCount_ : 0;
  td.mipLevels = 1;
  td.arraySize = textureType_ == rhi::TEXTURE_2D_ARRAY ? slotCount_ : 1;
  texture_ = rhi::createTexture(desc.device, td);
  FATAL_ASSERT(texture_);
  uint32_t size = desc.tileSize;
  auto* board = static_cast<uint8_t*>(heap_->allocate(uint64_t(size) * size * 4, 16));
  FATAL_ASSERT(board);
  // At least 1, or a tile size below 16 would make the divisions below divide by zero.
  uint32_t square = std::max(size / 16, 1u);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      uint8_t* p = board + (uint64_t(y) * size + x) * 4;
      // Squares whose column and row are both even or both odd get 100, the others 104. At size
      // 256 a square is 16 pixels, so pixel (0, 0) is 100 and (16, 0) is 104.
      uint8_t grey = ((x / square) & 1) == ((y / square) & 1) ? 100 : 104;
      p[0] = p[1] = p[2] = grey;
      p[3] = 255;
    }
  }
  rhi::TextureRegion region;
  region.width = size;
  region.height = size;
  region.depth = 1;
  rhi::updateTexture(rhi::openCommandBuffer(rhi::getCommandBuffer(desc.device)), texture_, region, board, size * 4,
                     size * size * 4);
  heap_->deallocate(board);

  connection_ = net::createHTTPConnection(heap_, proxyURL_, nullptr, nullptr);
  if (desc.connectivity) desc.connectivity->subscribe(&TileDataProvider::onConnectivity, this);
  requestProviderInfo();
}

TileDataProvider::~TileDataProvider() {
  // Comes first, so that no connectivity event starts another provider request during teardown.
  if (desc_.connectivity) desc_.connectivity->unsubscribe(nullptr, this);
  FATAL_ASSERT_MSG(tileSubscribers_.size() == 0, "There are still active tile update subscriptions!!");
  FATAL_ASSERT_MSG(providerSubscribers_.size() == 0, "There are still active map provider update subscriptions!!");
  // Replies store into the cache, so every request ends before the cache does.
  net::destroyHTTPConnection(connection_);
  utils::heapDelete(heap_, infoClient_);
  utils::heapDelete(heap_, testClient_);
  utils::heapDelete(heap_, cache_);
  rhi::destroyTexture(texture_);
  // The cache's thread decodes into this block and writes to slots_, so both are released only
  // after cache_ is deleted.
  heap_->deallocate(poolBlock_);
  // Queued tasks carry this object as their context and must not run once it is gone.
  if (desc_.timedQueue) sys::cancelTimedTasks(desc_.timedQueue, this, nullptr);
  if (sys::TaskQueueManaged* queue = sys::getMainTaskQueue()) sys::cancelTasks(queue, this, nullptr);
  heap_->deallocate(slots_);
  heap_->deallocate(logoBuffers_);
}

// --- provider information, reachability and status ---

void TileDataProvider::requestProviderInfo() {
  uint8_t expected = 0;
  // Lets one request run at a time. The constructor, a connectivity event and a 407 tile reply may
  // all ask; whoever finds the flag set leaves it to the running request.
  if (!infoInProgress_.compare_exchange_strong(expected, 1)) return;
  char path[MAX_PATH + 1];
  std::snprintf(path, sizeof(path), "maps/%s/mapsProxy.php?clientId=%s&getAccessInfo=proxyAccess", ENVIRONMENT,
                clientId_);
  RESTRequestDesc request = {};
  request.callback = &TileDataProvider::onInfoReply;
  request.context1 = reinterpret_cast<uint64_t>(this);
  request.flags = net::HRF_VerifyCertificate;
  // A request that never started gets no reply to clear the flag, so it is cleared here; otherwise
  // no later request could begin.
  if (!infoClient_->request(path, &request, nullptr, REQUEST_TIMEOUT_MS, net::HV_Get)) infoInProgress_ = 0;
}

void TileDataProvider::onInfoReply(net::HTTPResult result, RESTResult* rest) {
  auto* self = reinterpret_cast<TileDataProvider*>(rest->context1);
  self->handleInfoReply(*rest, result == net::HR_Success);
  self->infoInProgress_ = 0;
}

// Works in stages: a reply without both numbers changes nothing, one whose attribution does not
// parse still sets the daily limit and tile age, and only a complete one replaces the attribution
// and goes on to the reachability test.
void TileDataProvider::handleInfoReply(const RESTResult& rest, bool ok) {
  if (!ok || !rest.root) return;
  const json::Node* maxAge = json::findChild(rest.root, "maxTileAgeInDays", json::JT_Integer);
  const json::Node* maxTiles = json::findChild(rest.root, "maxNumTilesPerDayAndUser", json::JT_Integer);
  if (!maxAge || !maxTiles) return;
  {
    sys::ScopedLock lock(contingentMutex_);
    // A negative number becomes 0, which stands for no known limit.
    contingent_.dailyLimit = uint32_t(std::clamp<int64_t>(maxTiles->value.integer, 0, UINT32_MAX));
  }
  int32_t previousProvider;
  {
    sys::ScopedLock lock(attributionMutex_);
    previousProvider = attribution_.record.provider;
  }
  // The logos are parsed into a fresh block, so that readers of the current attribution keep their
  // bytes until the swap.
  auto* buffers = static_cast<uint8_t*>(heap_->allocate(uint64_t(MAX_TILE_LOGOS) * TILE_LOGO_BYTES, 64));
  if (!buffers) return;
  TileAttribution parsed;
  uint32_t dropped = 0;
  bool parsedOk = parseTileAttribution(rest.root, &parsed, buffers, &dropped);
  clampedLogos_ += dropped;
  {
    // The cache may be opened meanwhile on the main thread: it then takes what this reply gave.
    sys::ScopedLock cacheLock(cacheMutex_);
    // 49710 days are 4294944000 seconds, the most whole days that fit in 32 bits; one more would
    // wrap round to a very short age.
    maxTileAge_ = uint32_t(std::clamp<int64_t>(maxAge->value.integer, 0, 49710) * 86400);
    maxTileAgeKnown_ = true;
    cache_->setMaxTileAge(maxTileAge_);
    if (!parsedOk) {
      heap_->deallocate(buffers);
      return;
    }
    {
      sys::ScopedLock lock(attributionMutex_);
      attribution_ = parsed;
      // Swapped under the same lock as the record, because the parsed logos belong to the new
      // block. Afterwards buffers holds the old block, which is then freed.
      std::swap(buffers, logoBuffers_);
    }
    heap_->deallocate(buffers);
    // The cache finds tiles by key alone, and the provider is not part of that lookup, so tiles of
    // the former provider would otherwise be served under the new attribution.
    if (parsed.record.provider != previousProvider) cache_->clearTiles();
    attributionKnown_ = true;
    storeAttributionInCache();
  }
  // The reply picks the address the client contacts next: only https on the proxy's own host or
  // an allowed one.
  if (!isAllowedTestUrl(parsed.record.testUrl, proxyURL_, desc_.allowedTestHosts, desc_.allowedTestHostCount)) {
    return;
  }
  testClient_->setBaseURL(parsed.record.testUrl, nullptr);
  RESTRequestDesc request = {};
  request.callback = &TileDataProvider::onReachabilityReply;
  request.context1 = reinterpret_cast<uint64_t>(this);
  request.flags = net::HRF_VerifyCertificate;
  testClient_->request("/", &request, nullptr, REQUEST_TIMEOUT_MS, net::HV_Get);
}

// Only the status code counts; the transport result is ignored.
void TileDataProvider::onReachabilityReply(net::HTTPResult, RESTResult* rest) {
  reinterpret_cast<TileDataProvider*>(rest->context1)->handleReachability(rest->statusCode);
}

void TileDataProvider::handleReachability(int32_t statusCode) {
  {
    sys::ScopedLock lock(statusMutex_);
    status_ = statusCode == 200 ? TPS_Reachable : statusCode == 403 ? TPS_AccessRefused : TPS_Unavailable;
  }
  // A failure is reported at once. After a 200 with no period begun, the report comes from
  // restoreTileContingent, which starts one; with a period running, nothing is posted.
  if (statusCode != 200) {
    postNotification();
    return;
  }
  bool started;
  {
    sys::ScopedLock lock(contingentMutex_);
    started = contingent_.periodStart != 0;
  }
  if (!started) postRestore();
}

void TileDataProvider::onConnectivity(void* ctx, const void* event, const utils::CallbackList::Entry&) {
  if (static_cast<const net::ConnectivityEvent*>(event)->state == net::CONNECTIVITY_INTERNET) {
    static_cast<TileDataProvider*>(ctx)->requestProviderInfo();
  }
}

uint32_t TileDataProvider::getStatus() {
  sys::ScopedLock lock(statusMutex_);
  return status_;
}

// The caller must call unlockAttribution when done. The pointer and the logo bytes hold until
// then, since an info reply swaps them under this lock.
const TileAttribution* TileDataProvider::lockAttribution() {
  attributionMutex_.lock();
  return &attribution_;
}

void TileDataProvider::unlockAttribution() { attributionMutex_.unlock(); }

// Both callers hold cacheMutex_, and attributionMutex_ is taken inside it. Code that needs both
// must keep this order.
void TileDataProvider::storeAttributionInCache() {
  sys::ScopedLock lock(attributionMutex_);
  cache_->storeAttribution(&attribution_.record);
  if (attribution_.record.type != 1) return;
  uint32_t count = attribution_.record.numLogoSizes * attribution_.record.numLogoColors;
  for (uint32_t k = 0; k < count; ++k) {
    cache_->findOrAllocLogo(attribution_.logos[k].logoId, attribution_.logos[k].bytes,
                            uint32_t(attribution_.logos[k].byteCount));
  }
}

void TileDataProvider::openCache() {
  sys::ScopedLock cacheLock(cacheMutex_);
  if (cacheOpened_) return;
  // Set before the attempt, so a file that cannot be opened is not tried again in this run.
  cacheOpened_ = true;
  // What the proxy said this run is newer than what an earlier run kept.
  if (attributionKnown_) cache_->attributionCallback = {};
  if (!cache_->openCacheFile(cachePath_)) return;
  // setMaxTileAge does nothing while the file is closed, so an age that arrived earlier is applied
  // here.
  if (maxTileAgeKnown_) cache_->setMaxTileAge(maxTileAge_);
  if (attributionKnown_) storeAttributionInCache();
}

void TileDataProvider::restoreFromCache(const uint8_t* block, const void* logoTable, const uint8_t* file) {
  const auto* table = static_cast<const CachedLogo*>(logoTable);
  sys::ScopedLock lock(attributionMutex_);
  std::memcpy(&attribution_.record, block, sizeof(attribution_.record));
  std::memset(attribution_.logos, 0, sizeof(attribution_.logos));
  // Multiplied in 64 bits, as the two counts come from the file and their product could wrap in
  // 32. The result is then cut to what the buffers and the table can hold.
  uint64_t named = uint64_t(attribution_.record.numLogoSizes) * attribution_.record.numLogoColors;
  uint64_t count = std::min<uint64_t>({named, MAX_TILE_LOGOS, desc_.logoCount});
  if (named > count) clampedLogos_ += uint32_t(std::min<uint64_t>(named - count, UINT32_MAX));
  // Logo k is the table entry with its id (size << 16 | colour, colour-major): the table also
  // keeps the logos of earlier attributions, so its order need not be the record's.
  const uint32_t sizes = attribution_.record.numLogoSizes;
  for (uint32_t k = 0; k < count; ++k) {
    // With two sizes, k = 3 is the second size (3 % 2 = 1) in colour 1 (3 / 2); if that size is
    // 32, the id is 32 << 16 | 1 = 2097153. A size count of 0 makes count 0, so the loop never
    // divides by it.
    const uint32_t id = attribution_.record.logoSizes[k % sizes] << 16 | k / sizes;
    const CachedLogo* entry = nullptr;
    for (uint32_t i = 0; i < desc_.logoCount && !entry; ++i) {
      if (table[i].logoId == id && table[i].byteCount > 0) entry = &table[i];
    }
    if (!entry) continue;
    uint32_t bytes = std::min(entry->byteCount, TILE_LOGO_BYTES);
    uint8_t* buffer = logoBuffers_ + uint64_t(k) * TILE_LOGO_BYTES;
    // Copied out of the mapping, so the attribution does not depend on cache entries that may be
    // overwritten later.
    std::memcpy(buffer, file + entry->dataOffset, bytes);
    attribution_.logos[k] = {buffer, bytes, id};
  }
}

void TileDataProvider::notifyProviderSubscribers() {
  uint32_t status = getStatus();
  // Held during the whole dispatch, so that the attribution in the event cannot change while
  // subscribers read it.
  sys::ScopedLock lock(attributionMutex_);
  ProviderUpdateEvent event = {status, &attribution_};
  providerSubscribers_.dispatch(&event);
}

void TileDataProvider::notifyTask(void* ctx, void*, uint64_t) {
  static_cast<TileDataProvider*>(ctx)->notifyProviderSubscribers();
}

// Replies arrive outside the main task queue; posting the notice there makes subscribers run on
// that queue.
void TileDataProvider::postNotification() {
  sys::postTask(sys::getMainTaskQueue(), &TileDataProvider::notifyTask, this, nullptr, 0);
}

void TileDataProvider::restoreTask(void* ctx, void* payload, uint64_t size) {
  TileContingent record;
  FATAL_ASSERT(size == sizeof(record));
  std::memcpy(&record, payload, sizeof(record));
  static_cast<TileDataProvider*>(ctx)->restoreTileContingent(record);
}

void TileDataProvider::postRestore() {
  TileContingent copy;
  getTileContingent(&copy);
  // The current contingent is sent as a record to restore, so that one function both continues a
  // running period and starts a new one.
  sys::postTask(sys::getMainTaskQueue(), &TileDataProvider::restoreTask, this, &copy, sizeof(copy));
}

void TileDataProvider::resetTimedTask(void* ctx, void*, uint64_t) { static_cast<TileDataProvider*>(ctx)->postRestore(); }

// --- contingent ---

void TileDataProvider::getTileContingent(TileContingent* out) {
  sys::ScopedLock lock(contingentMutex_);
  *out = contingent_;
}

// Takes up a contingent saved earlier or the provider's own current one. If its period still runs,
// the count goes on; if not, a new period starts with the same limit. Either way a timer is set
// for the period's end.
void TileDataProvider::restoreTileContingent(const TileContingent& record) {
  if (record.dailyLimit == 0) return;
  uint64_t now = nowMs();
  uint64_t delay;
  // Unsigned arithmetic: a start of 0, or one in the future, which wraps to a huge difference,
  // counts as a period that is over.
  if (now - record.periodStart <= PERIOD_MS) {
    {
      sys::ScopedLock lock(contingentMutex_);
      contingent_ = record;
    }
    bool notify = false;
    if (record.tilesUsed >= record.dailyLimit) {
      sys::ScopedLock lock(statusMutex_);
      // Only the reachable state is replaced, so that an outage or a refusal is not hidden by the
      // used-up contingent.
      if (status_ == TPS_Reachable) {
        status_ = TPS_ContingentUsedUp;
        notify = true;
      }
    }
    if (notify) notifyProviderSubscribers();
    // The time left: a period begun 1000 ms ago leaves PERIOD_MS - 1000. The first subtraction may
    // wrap below zero, and the addition brings it back into range.
    delay = record.periodStart - now + PERIOD_MS;
  } else {
    {
      sys::ScopedLock lock(contingentMutex_);
      contingent_ = {now, record.dailyLimit, 0};
    }
    {
      sys::ScopedLock lock(statusMutex_);
      // A refused access outlasts the period, so neither a notice nor a timer follows.
      if (status_ == TPS_AccessRefused) return;
      status_ = TPS_NewPeriod;
    }
    notifyProviderSubscribers();
    delay = PERIOD_MS;
  }
  if (desc_.timedQueue) {
    sys::postTimedTask(desc_.timedQueue, &TileDataProvider::resetTimedTask, this, nullptr, 0,
                       sys::deadlineFromNow(delay));
  }
}

// --- subscriptions ---

bool TileDataProvider::subscribeProviderUpdates(utils::CallbackList::Function fn, void* ctx) {
  return providerSubscribers_.add(fn, ctx);
}
void TileDataProvider::unsubscribeProviderUpdates(utils::CallbackList::Function fn, void* ctx) {
  providerSubscribers_.remove(fn, ctx);
}
bool TileDataProvider::subscribeTileUpdates(utils::CallbackList::Function fn, void* ctx) {
  return tileSubscribers_.add(fn, ctx);
}
void TileDataProvider::unsubscribeTileUpdates(utils::CallbackList::Function fn, void* ctx) {
  tileSubscribers_.remove(fn, ctx);
}

// --- slots and requests ---

TileSlot* TileDataProvider::acquireTile(const void* requester, TileKey key, int32_t priority, bool lookupOnly,
                                        bool cacheOnly) {
  {
    // A returned slot carries one reference for the caller, to be given back through releaseTile.
    // Null means the tile is not loaded yet; unless lookupOnly is set it may now be queued, and
    // the caller asks again or waits for a tile update.
    sys::ScopedLock lock(slotMutex_);
    for (const SlotEntry& e : inUse_) {
      if (e.key == key.value()) {
        ++slots_[e.slotIdx].refCount;
        return &slots_[e.slotIdx];
      }
    }
    // A free slot keeps its last tile until decodeTile reuses it, so taking it back costs no load.
    for (size_t i = 0; i < freeList_.size(); ++i) {
      if (freeList_[i].key == key.value()) {
        SlotEntry e = freeList_[i];
        FATAL_ASSERT_MSG(e.slotIdx != 0, "idx2slot.slotIdx != 0");
        slots_[e.slotIdx].refCount = 1;
        inUse_.push_back(e);
        freeList_[i] = freeList_.back();
        freeList_.pop_back();
        return &slots_[e.slotIdx];
      }
    }
  }
  if (lookupOnly) return nullptr;
  for (PendingEntry& p : pending_) {
    if (p.key == key.value()) {
      p.cacheOnly = cacheOnly;
      // A request shared by two requesters belongs to neither, so that cancelRequestsOutside for
      // one does not drop what the other still wants. The first priority stays; the latest
      // cacheOnly wins.
      if (p.requester != requester) p.requester = nullptr;
      return nullptr;
    }
  }
  // With the queue full the request is dropped without notice, and the caller has to ask again.
  if (pending_.size() >= MAX_PENDING || isInFlight(key.value())) return nullptr;
  pending_.push_back({priority, key.value(), requester, uint8_t(cacheOnly)});
  return nullptr;
}

void TileDataProvider::releaseTile(TileSlot* slot) {
  sys::ScopedLock lock(slotMutex_);
  // The last release moves the slot to the free list together with its key, so that acquireTile
  // can still find the picture there.
  if (--slot->refCount > 0) return;
  for (size_t i = 0; i < inUse_.size(); ++i) {
    if (inUse_[i].slotIdx == slot->slotIdx) {
      freeList_.push_back(inUse_[i]);
      inUse_[i] = inUse_.back();
      inUse_.pop_back();
      return;
    }
  }
}

void TileDataProvider::cancelRequestsOutside(const void* requester, uint32_t zoom, int32_t xBegin, int32_t yBegin,
                                             int32_t xEnd, int32_t yEnd) {
  // The range is half open: xBegin 4 and xEnd 8 keep columns 4 to 7. Coordinates are compared in
  // 64 bits, so negative bounds work too.
  for (size_t i = 0; i < pending_.size();) {
    const PendingEntry& p = pending_[i];
    TileKey key(p.key);
    int64_t x = key.tileX(), y = key.tileY();
    if (p.requester == requester &&
        (key.zoomLevel() != zoom || x < xBegin || x >= xEnd || y < yBegin || y >= yEnd)) {
      // The last entry moves into this place, so i stays where it is and that entry is checked
      // next.
      pending_[i] = pending_.back();
      pending_.pop_back();
    } else {
      ++i;
    }
  }
}

void TileDataProvider::processPendingRequests() {
  // Sorted upwards and taken from the back, so the highest priority number goes first.
  std::sort(pending_.begin(), pending_.end(),
            [](const PendingEntry& a, const PendingEntry& b) { return a.priority < b.priority; });
  // The budget counts downloads only; tiles found in the cache do not use it up. With no download
  // place free, though, the cache is not asked either.
  size_t budget = std::min<size_t>(MAX_HTTP_REQUESTS - requests_.size(), pending_.size());
  if (budget == 0) return;
  if (desc_.cachePath) openCache();
  auto now = uint32_t(nowMs() / 1000);
  while (!pending_.empty() && inFlightCount_.load() < MAX_IN_FLIGHT) {
    PendingEntry entry = pending_.back();
    pending_.pop_back();
    // Marked before the cache is asked, because its thread may answer and clear the mark before
    // requestTile returns.
    markInFlight(entry.key);
    if (cache_->requestTile(entry.key, now)) continue;
    clearInFlight(entry.key);
    if (!entry.cacheOnly) {
      // Marked again before sending for the same reason: the reply may come before
      // issueTileRequest returns.
      markInFlight(entry.key);
      if (issueTileRequest(entry.key)) {
        --budget;
      } else {
        clearInFlight(entry.key);
      }
    }
    // What is left in pending_ waits for the next update.
    if (budget == 0) break;
  }
}

// False means that nothing was sent and no record is left behind; the caller then clears the
// in-flight mark and the request is gone until asked for again.
bool TileDataProvider::issueTileRequest(uint64_t keyValue) {
  TileKey key(keyValue);
  const char* type = key.zoomLevel() < AERIAL_ZOOM_LEVEL ? "base" : "aeri";
  uint32_t limit;
  {
    // A used-up contingent stops downloads until the next period, whatever the status word says
    // (a reachability reply resets it); the cache still serves. A limit of 0 is none known.
    sys::ScopedLock lock(contingentMutex_);
    limit = contingent_.dailyLimit;
    if (limit != 0 && contingent_.tilesUsed >= limit) return false;
  }
  int32_t provider;
  {
    sys::ScopedLock lock(attributionMutex_);
    provider = attribution_.record.provider;
  }
  char path[MAX_PATH + 1];
  std::snprintf(path, sizeof(path),
                "maps/%s/mapsProxy.php?clientId=%s&provider=%d&limit=%d&x=%d&y=%d&z=%d&type=%s&locale=%s", ENVIRONMENT,
                clientId_, provider, int32_t(limit), int32_t(key.tileX()), int32_t(key.tileY()),
                int32_t(key.zoomLevel()), type, language_);
  if (requests_.size() >= MAX_HTTP_REQUESTS) return false;
  // A failed reply clears the in-flight mark at once, but its record stays until update removes
  // it. Until then the same key is not sent a second time.
  for (const HttpEntry& e : requests_) {
    if (e.key == keyValue) return false;
  }
  net::HTTPRequestDesc request = {};
  request.verb = net::HV_Get;
  request.completion = &TileDataProvider::onTileReply;
  request.context1 = reinterpret_cast<uint64_t>(this);
  request.context2 = keyValue;
  request.flags = net::HRF_VerifyCertificate;
  // A tile file larger than a cache slot is still shown, only not cached; any picture of tile
  // size fits in twice its raw pixels (an upload buffer's size), even stored uncompressed.
  request.maxBodySize = std::max<uint64_t>(desc_.diskTileBytes, uploadBufferBytes_);
  // The record goes in first: the reply may complete before createRequest returns.
  requests_.push_back({keyValue, nullptr});
  net::HTTPRequest* handle = connection_->createRequestChecked(path, &request);
  if (!handle) {
    requests_.pop_back();
    return false;
  }
  requests_.back().request = handle;
  return true;
}

void TileDataProvider::onTileReply(net::HTTPRequest*, net::HTTPResult result, net::HTTPResponseInfo* info) {
  auto* self = reinterpret_cast<TileDataProvider*>(info->context1);
  self->handleTileReply(info->context2, result, *info);
}

// Handles a finished download away from update: it must not touch requests_, which has no lock,
// and leaves the key in finished_ instead.
void TileDataProvider::handleTileReply(uint64_t key, uint32_t result, const net::HTTPResponseInfo& info) {
  if (result != net::HR_Success || info.bodySize == 0 || !info.body) {
    clearInFlight(key);
    if (info.statusCode == 407) requestProviderInfo();
    if (info.statusCode == 503) {
      bool changed;
      {
        sys::ScopedLock lock(statusMutex_);
        changed = status_ != TPS_Unavailable;
        status_ = TPS_Unavailable;
      }
      // Posted only on the change, so a row of failing tiles gives a single notice.
      if (changed) postNotification();
    }
  } else {
    bool usedUp = false;
    {
      // Only a known contingent is counted.
      sys::ScopedLock lock(contingentMutex_);
      if (contingent_.dailyLimit != 0) {
        ++contingent_.tilesUsed;
        usedUp = contingent_.tilesUsed >= contingent_.dailyLimit;
      }
    }
    if (usedUp) {
      bool report = false;
      {
        // Downloads stop here, so no later tile would show it: a tile that ends an outage
        // reports the used-up contingent too.
        sys::ScopedLock lock(statusMutex_);
        if (status_ < TPS_ContingentUsedUp || status_ == TPS_Unavailable) {
          status_ = TPS_ContingentUsedUp;
          report = true;
        }
      }
      if (report) {
        sendContingentReport();
        postNotification();
      }
    }
    // A picture that is no tile is not kept: the cache would serve it again in place of a
    // download. One dropped for want of a slot or buffer is, so that asking again costs no
    // second download (bytes that then prove no tile are discarded at that load).
    auto size = uint32_t(info.bodySize);
    if (decodeTile(key, info.body, size) != DT_Refused) {
      cache_->storeTile(key, info.body, size, uint32_t(nowMs() / 1000));
    }
  }
  // Reached on failure and success alike, since either way update has to free the request's place.
  sys::ScopedLock lock(finishedMutex_);
  finished_.push_back(key);
}

void TileDataProvider::sendContingentReport() {
  char path[MAX_PATH + 1];
  std::snprintf(path, sizeof(path), "maps/%s/mapsProxy.php?clientId=%s&update=%s", ENVIRONMENT, clientId_,
                "dailyContingent");
  net::HTTPRequestDesc request = {};
  request.verb = net::HV_Get;
  request.flags = net::HRF_VerifyCertificate;
  // No completion is set, so the answer is not looked at, and the request has no record in
  // requests_.
  connection_->createRequestChecked(path, &request);
}

// --- decoding and upload ---

void* TileDataProvider::takeUploadBuffer() {
  sys::ScopedLock lock(poolMutex_);
  return poolFreeCount_ ? poolFree_[--poolFreeCount_] : nullptr;
}

void TileDataProvider::returnUploadBuffer(void* buffer) {
  sys::ScopedLock lock(poolMutex_);
  // Takes only pointers handed out by takeUploadBuffer, each once; so the array cannot overflow.
  poolFree_[poolFreeCount_++] = buffer;
}

// Runs on the cache's thread and for HTTP replies. On success the slot, the buffer and the
// in-flight mark pass to update; on any other result all of them are given back here. DT_NoRoom
// means try later, DT_Refused that the bytes are no usable tile.
TileDataProvider::DecodeResult TileDataProvider::decodeTile(uint64_t key, const uint8_t* bytes, uint32_t size) {
  void* buffer = takeUploadBuffer();
  if (!buffer) {
    clearInFlight(key);
    return DT_NoRoom;
  }
  SlotEntry slot;
  uint64_t previousKey;
  {
    sys::ScopedLock lock(slotMutex_);
    if (freeList_.empty()) {
      returnUploadBuffer(buffer);
      clearInFlight(key);
      return DT_NoRoom;
    }
    slot = freeList_.back();
    freeList_.pop_back();
    FATAL_ASSERT_MSG(slot.slotIdx != 0, "ti2slot.slotIdx != 0");
    previousKey = slots_[slot.slotIdx].key;
    // The slot is in neither list now, so acquireTile cannot hand it out under the new key before
    // its pixels are uploaded.
    slots_[slot.slotIdx].key = key;
  }
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, rowPitch = 0;
  if (isPngData(bytes, size)) {
    PngTile tile;
    decodePngTile(&tile, bytes, size, desc_.tileSize, buffer, uint32_t(uploadBufferBytes_));
    pixels = tile.pixels;
    width = tile.width;
    height = tile.height;
    rowPitch = tile.rowPitch;
  } else if (gfx::hasJpegEnd(bytes, size)) {
    // Reached only if the JPEG's end is present, so a cut-off download is refused. Output in
    // another format than CS_RGBX leaves pixels null and is refused below.
    gfx::DecodedImage image = {};
    gfx::decodeJpegInto(&image, bytes, size, buffer, uploadBufferBytes_, gfx::CS_RGBX, false);
    if (image.format == gfx::CS_RGBX) {
      pixels = image.pixels;
      width = image.width;
      height = image.height;
      rowPitch = image.stride;
    }
  }
  // The slots hold exactly tile size × tile size pixels; any other picture is refused.
  if (!pixels || width != desc_.tileSize || height != desc_.tileSize) {
    returnUploadBuffer(buffer);
    {
      // The slot's pixels are those of the tile it held before.
      sys::ScopedLock lock(slotMutex_);
      slots_[slot.slotIdx].key = previousKey;
      freeList_.push_back({previousKey, slot.slotIdx});
    }
    clearInFlight(key);
    return DT_Refused;
  }
  // The key stays in flight until update uploads the tile: taken out now, it would be neither in
  // a slot list nor in flight, and asking for it meanwhile would load it a second time.
  sys::ScopedLock lock(reportMutex_);
  // Both pointers are kept: update uploads from pixels and returns buffer to the pool.
  reports_.push_back({key, slot.slotIdx, width, height, rowPitch, buffer, pixels});
  return DT_Decoded;
}

// Uploads decoded tiles, then removes finished requests, then starts new ones. Finished requests
// go before new ones, so the places they free can be used in the same call.
void TileDataProvider::update() {
  sys::ProfileZone zone("map::TileDataProvider::update");
  {
    sys::ScopedLock reportLock(reportMutex_);
    if (!reports_.empty()) {
      rhi::CommandBuffer* cmd = rhi::openCommandBuffer(rhi::getCommandBuffer(desc_.device));
      for (const UploadReport& report : reports_) {
        FATAL_ASSERT_MSG(report.slotIdx != 0, "report.slot.slotIdx != 0");
        rhi::TextureRegion region;
        region.width = report.width;
        region.height = report.height;
        region.depth = 1;
        // The slot number is the array slice or the depth slice, depending on the texture type
        // chosen in the constructor.
        if (textureType_ == rhi::TEXTURE_2D_ARRAY) {
          region.arraySlice = report.slotIdx;
        } else {
          region.z = report.slotIdx;
        }
        rhi::updateTexture(cmd, texture_, region, report.pixels, report.rowPitch, report.height * report.rowPitch);
      }
      // Taken while reportMutex_ is held. decodeTile releases slotMutex_ before it locks
      // reportMutex_, so the two never wait for each other in a circle.
      sys::ScopedLock slotLock(slotMutex_);
      for (const UploadReport& report : reports_) {
        TileSlot* slot = &slots_[report.slotIdx];
        // A subscriber claims the tile by raising refCount during the dispatch. If the count is
        // still 0 afterwards, the slot goes to the free list, where acquireTile can find it.
        slot->refCount = 0;
        if (tileSubscribers_.size()) {
          TileUpdateEvent event = {slot, 1};
          tileSubscribers_.dispatch(&event);
        }
        if (slot->refCount == 0) {
          freeList_.push_back({report.key, report.slotIdx});
        } else {
          inUse_.push_back({report.key, report.slotIdx});
        }
        returnUploadBuffer(report.buffer);
        // Cleared only after the slot is in a list, so the key is at no moment missing from both.
        clearInFlight(report.key);
      }
      reports_.clear();
    }
  }
  {
    sys::ScopedLock lock(finishedMutex_);
    for (uint64_t key : finished_) {
      for (size_t i = 0; i < requests_.size(); ++i) {
        // issueTileRequest allows a key one record at a time, so the first match is the right one.
        if (requests_[i].key == key) {
          requests_[i] = requests_.back();
          requests_.pop_back();
          break;
        }
      }
    }
    finished_.clear();
  }
  processPendingRequests();
}

void TileDataProvider::markInFlight(uint64_t key) {
  sys::ScopedLock lock(inFlightMutex_);
  inFlight_.push_back(key);
  // Kept in step with the list, so that processPendingRequests can check the limit without taking
  // the lock.
  ++inFlightCount_;
}

void TileDataProvider::clearInFlight(uint64_t key) {
  sys::ScopedLock lock(inFlightMutex_);
  for (size_t i = 0; i < inFlight_.size(); ++i) {
    // Removes one mark at most; a key that is not listed changes nothing.
    if (inFlight_[i] == key) {
      inFlight_.erase(i);
      --inFlightCount_;
      return;
    }
  }
}

bool TileDataProvider::isInFlight(uint64_t key) {
  sys::ScopedLock lock(inFlightMutex_);
  return std::find(inFlight_.begin(), inFlight_.end(), key) != inFlight_.end();
}

}  // namespace map
