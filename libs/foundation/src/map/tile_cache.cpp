/*
 * Keeps map tiles, logos and an attribution block in one fixed-size file mapped into memory, so
 * that storing an entry is a copy into the mapping. requestTile looks a tile up and queues a job;
 * a worker thread checks the entry again and hands a pointer into the mapping to tileCallback.
 * tileMutex_ guards the tile table and the reading_ marks, logoMutex_ the logo table, jobMutex_
 * the job ring. Until openCacheFile has succeeded base_ is null, and requests and stores do
 * nothing.
 */
#include "foundation/map/tile_cache.h"

#include <cstring>

#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "platform/auto_reset_event.h"

namespace map {

namespace {

constexpr char MAGIC[4] = {'m', 'c', 'a', 'c'};

// Goes through memcpy, so p needs no alignment. The bytes are taken in the machine's own order,
// the same way writeU32 puts them down.
uint32_t readU32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

void writeU32(uint8_t* p, uint32_t value) { std::memcpy(p, &value, 4); }

}  // namespace

TileCache::TileCache(uint32_t tileCount, uint32_t tileBytes, uint32_t logoCount,
                     uint32_t logoBytes)
    : tileCount_(tileCount), tileBytes_(tileBytes), logoCount_(logoCount), logoBytes_(logoBytes) {
  jobs_ = new Job[JOB_COUNT];
  wakeUp_ = new sys::AutoResetEvent;
  reading_ = new uint8_t[tileCount]();
  // The thread starts last because run uses the job ring and the event at once.
  thread_ = sys::createThread("TileCache", threadEntry, this, 0);
}

TileCache::~TileCache() {
  // The flag drops before the signal: a worker woken first could still see it set, find no job and
  // go back to sleep. The mapping and the arrays go after the thread, since serve reads them.
  running_.store(0);
  wakeUp_->signal();
  sys::destroyThread(thread_);
  if (base_) io::closeMemoryMap(&mapping_);
  delete wakeUp_;
  delete[] jobs_;
  delete[] reading_;
}

// True means the cache is usable, if perhaps freshly emptied; false leaves base_ null. A file of
// another size or with another header is reset rather than reported as an error.
bool TileCache::openCacheFile(const char16_t* path) {
  if (base_) {
    io::closeMemoryMap(&mapping_);
    base_ = nullptr;
    mappedSize_ = 0;
  }
  uint64_t expected = cache_file::fileSize(tileCount_, tileBytes_, logoCount_, logoBytes_);
  char utf8[io::MAX_PATH_CHARS + 1];
  if (utils::wideToUtf8(path, utf8, sizeof utf8) == 0) return false;
  bool sizeFits = false;
  if (FILE* file = io::openFile(utf8, "rb")) {
    sizeFits = io::seekFile(file, 0, SEEK_END) == 0 && uint64_t(io::tellFile(file)) == expected;
    std::fclose(file);
  }
  if (!sizeFits) io::truncateFile(utf8, expected);
  // The file is written through the mapping, where a block the disk cannot give is a bus error.
  if (!io::reserveFileSpace(utf8, expected)) return false;
  if (io::openMemoryMap(&mapping_, utf8, 0, expected,
                        io::MF_Read | io::MF_Write | io::MF_ShareRead) != 0) {
    return false;
  }
  if (mapping_.dataSize != expected) {
    io::closeMemoryMap(&mapping_);
    return false;
  }
  uint8_t* base = static_cast<uint8_t*>(mapping_.data);
  mappedSize_ = expected;
  // The tables and data areas lie back to back: logo table, logo bytes, tile table, tile bytes.
  // With 2 logos of 100 bytes each, the tile table begins 200 bytes after logoDataStart_.
  logoDataStart_ = cache_file::LOGO_TABLE_OFFSET + uint64_t(cache_file::LOGO_ENTRY_BYTES) * logoCount_;
  uint64_t tileTable = logoDataStart_ + uint64_t(logoCount_) * logoBytes_;
  tileDataStart_ = tileTable + uint64_t(cache_file::TILE_ENTRY_BYTES) * tileCount_;
  {
    // Where both locks are held, the tile lock is taken before the logo lock, here as in
    // dropDamagedEntries and resetFile; the opposite order in one place could deadlock.
    sys::ScopedLock tileLock(tileMutex_);
    sys::ScopedLock logoLock(logoMutex_);
    logos_ = reinterpret_cast<CachedLogo*>(base + cache_file::LOGO_TABLE_OFFSET);
    tiles_ = reinterpret_cast<CachedTile*>(base + tileTable);
    base_ = base;
  }
  // sizeFits was measured before truncateFile ran, so a file that had to be resized is reset even
  // if its old header still matches.
  bool valid = sizeFits && std::memcmp(base, MAGIC, 4) == 0 &&
               readU32(base + 4) == cache_file::VERSION && readU32(base + 8) == tileCount_ &&
               readU32(base + 12) == tileBytes_;
  if (!valid) {
    resetFile();
    return true;
  }
  maxTileAge_.store(readU32(base + 16));
  dropDamagedEntries();
  if (attributionCallback) {
    uint8_t block[cache_file::ATTRIBUTION_BYTES];
    std::memcpy(block, base + cache_file::HEADER_BYTES, sizeof block);
    // Logo offsets count from the start of the file, so the receiver needs base_ to find the
    // bytes. Damaged entries are dropped first, as the receiver copies from these offsets.
    attributionCallback(block, logos_, base_);
  }
  return true;
}

// The file is outside input: an entry whose bytes would leave its own slot is emptied.
void TileCache::dropDamagedEntries() {
  sys::ScopedLock tileLock(tileMutex_);
  for (uint32_t i = 0; i < tileCount_; ++i) {
    CachedTile& tile = tiles_[i];
    if (tile.byteCount != 0 && (tile.dataOffset != tileSlotOffset(i) || tile.byteCount > tileBytes_)) {
      emptyTile(i);
    }
  }
  sys::ScopedLock logoLock(logoMutex_);
  for (uint32_t i = 0; i < logoCount_; ++i) {
    CachedLogo& logo = logos_[i];
    // Unlike tiles, empty logo entries are checked too: findOrAllocLogo writes to the stored
    // offset, whereas storeTile works its offset out anew.
    if (logo.dataOffset != logoSlotOffset(i) || logo.byteCount > logoBytes_) {
      logo = CachedLogo{0, 0, logoSlotOffset(i)};
    }
  }
}

void TileCache::resetFile() {
  std::memcpy(base_, MAGIC, 4);
  writeU32(base_ + 4, cache_file::VERSION);
  writeU32(base_ + 8, tileCount_);
  writeU32(base_ + 12, tileBytes_);
  writeU32(base_ + 16, maxTileAge_.load());
  sys::ScopedLock tileLock(tileMutex_);
  for (uint32_t i = 0; i < tileCount_; ++i) emptyTile(i);
  sys::ScopedLock logoLock(logoMutex_);
  for (uint32_t i = 0; i < logoCount_; ++i) logos_[i] = CachedLogo{0, 0, logoSlotOffset(i)};
}

// The caller holds tileMutex_. A lastUse of 0 makes storeTile prefer the entry over used ones.
void TileCache::emptyTile(uint32_t index) {
  tiles_[index] = CachedTile{0, 0, 0, tileSlotOffset(index), 0};
}

// True means a job is queued and the answer comes later on the worker thread; false means a miss,
// an expired tile or a full ring, and no callback follows.
bool TileCache::requestTile(uint64_t key, uint32_t now) {
  if (!base_) return false;
  sys::ScopedLock tileLock(tileMutex_);
  for (uint32_t i = 0; i < tileCount_; ++i) {
    CachedTile& tile = tiles_[i];
    if (tile.key != key || tile.byteCount == 0) continue;
    uint32_t maxAge = maxTileAge_.load();
    // With a limit of 86400, a tile stored at 1000 expires at 87400. The subtraction is unsigned,
    // so a clock set back to 900 gives 4294967196 and the tile counts as expired as well. A stored
    // time of 0 has no age.
    if (tile.stored != 0 && maxAge != cache_file::NO_AGE_LIMIT && now - tile.stored >= maxAge) {
      if (!reading_[i]) emptyTile(i);
      return false;
    }
    tile.lastUse = now;
    // The job copies the entry's fields so that serve can tell whether the entry was replaced
    // while the job waited.
    Job job{tile.key, tile.lastUse, tile.stored, tile.dataOffset, tile.byteCount, 0};
    sys::ScopedLock jobLock(jobMutex_);
    // Both counters only grow, and their difference is the number of waiting jobs: write 5 and
    // read 3 leave two.
    if (jobWrite_ - jobRead_ >= JOB_COUNT) return false;
    jobs_[jobWrite_++ % JOB_COUNT] = job;
    wakeUp_->signal();
    return true;
  }
  return false;
}

void TileCache::storeTile(uint64_t key, const void* bytes, uint32_t size, uint32_t now) {
  if (!base_ || size > tileBytes_) return;
  sys::ScopedLock tileLock(tileMutex_);
  uint32_t chosen = tileCount_;
  for (uint32_t i = 0; i < tileCount_; ++i) {
    if (tiles_[i].key == key && tiles_[i].byteCount > 0) {
      chosen = i;
      break;
    }
  }
  // An entry whose bytes are being handed on keeps them; the tile goes to another entry then.
  if (chosen < tileCount_ && reading_[chosen]) {
    tiles_[chosen].byteCount = 0;
    tiles_[chosen].key = 0;
    chosen = tileCount_;
  }
  // Takes the entry used longest ago that is not being read: of lastUse 50, 0 and 30 the second is
  // chosen. If all are being read, the tile is not stored.
  if (chosen == tileCount_) {
    for (uint32_t i = 0; i < tileCount_; ++i) {
      if (reading_[i]) continue;
      if (chosen == tileCount_ || tiles_[i].lastUse < tiles_[chosen].lastUse) chosen = i;
    }
  }
  if (chosen == tileCount_) return;
  CachedTile& tile = tiles_[chosen];
  tile.key = key;
  tile.lastUse = now;
  tile.stored = now;
  tile.dataOffset = tileSlotOffset(chosen);
  tile.byteCount = size;
  std::memcpy(base_ + tile.dataOffset, bytes, size);
}

bool TileCache::findOrAllocLogo(uint32_t logoId, const void* bytes, uint32_t size) {
  if (!base_ || size > logoBytes_) return false;
  sys::ScopedLock logoLock(logoMutex_);
  CachedLogo* chosen = nullptr;
  for (uint32_t i = 0; i < logoCount_ && !chosen; ++i) {
    if (logos_[i].logoId == logoId && logos_[i].byteCount > 0) chosen = &logos_[i];
  }
  // An entry counts as free only if both id and size are 0, since an id of 0 may also belong to a
  // stored logo.
  for (uint32_t i = 0; i < logoCount_ && !chosen; ++i) {
    if (logos_[i].logoId == 0 && logos_[i].byteCount == 0) chosen = &logos_[i];
  }
  // A full table keeps the logos it has: the attribution still carries its own copies.
  if (!chosen) return false;
  chosen->logoId = logoId;
  chosen->byteCount = size;
  std::memcpy(base_ + chosen->dataOffset, bytes, size);
  return true;
}

void TileCache::storeAttribution(const void* block) {
  if (!base_) return;
  sys::ScopedLock logoLock(logoMutex_);
  std::memcpy(base_ + cache_file::HEADER_BYTES, block, cache_file::ATTRIBUTION_BYTES);
}

void TileCache::clearTiles() {
  if (!base_) return;
  sys::ScopedLock tileLock(tileMutex_);
  for (uint32_t i = 0; i < tileCount_; ++i) {
    // An entry being read loses its key and size, so that no lookup finds it, but keeps its offset
    // and bytes for the reader.
    if (reading_[i]) {
      tiles_[i].key = 0;
      tiles_[i].byteCount = 0;
    } else {
      emptyTile(i);
    }
  }
}

void TileCache::discardTile(uint64_t key) {
  if (!base_) return;
  sys::ScopedLock tileLock(tileMutex_);
  // The search runs on after a match, so that duplicates of the key go too.
  for (uint32_t i = 0; i < tileCount_; ++i) {
    if (tiles_[i].key != key || tiles_[i].byteCount == 0) continue;
    if (reading_[i]) {
      tiles_[i].key = 0;
      tiles_[i].byteCount = 0;
    } else {
      emptyTile(i);
    }
  }
}

void TileCache::setMaxTileAge(uint32_t seconds) {
  if (!base_) return;
  maxTileAge_.store(seconds);
  // Also written to the header, so that the next run starts with this limit.
  writeU32(base_ + 16, seconds);
}

void TileCache::threadEntry(void* cache) { static_cast<TileCache*>(cache)->run(); }

void TileCache::run() {
  while (running_.load()) {
    Job job;
    jobMutex_.lock();
    // Several signals may merge into one, so the ring is drained before the thread waits again.
    // The lock is released before waiting, or requestTile could not add the job that ends the
    // wait.
    if (jobRead_ == jobWrite_) {
      jobMutex_.unlock();
      wakeUp_->wait(sys::AutoResetEvent::INFINITE_WAIT);
      continue;
    }
    job = jobs_[jobRead_++ % JOB_COUNT];
    jobMutex_.unlock();
    if (job.kind == 0) serve(job);
  }
}

// Hands the job's bytes on when its entry still holds them; the entry is marked so that no store
// overwrites it meanwhile.
void TileCache::serve(const Job& job) {
  // Turns the offset back into an entry number: with slots of 1000 bytes, an offset 3000 past
  // tileDataStart_ is entry 3.
  uint32_t index = uint32_t((job.dataOffset - tileDataStart_) / tileBytes_);
  bool present = false;
  {
    sys::ScopedLock tileLock(tileMutex_);
    const CachedTile& tile = tiles_[index];
    present = tile.key == job.key && tile.stored == job.stored &&
              tile.dataOffset == job.dataOffset && tile.byteCount == job.byteCount &&
              tile.byteCount > 0;
    if (present) reading_[index] = 1;
  }
  if (!tileCallback) {
    if (present) {
      sys::ScopedLock tileLock(tileMutex_);
      reading_[index] = 0;
    }
    return;
  }
  // Called without tileMutex_, so the callback may itself call discardTile. Null bytes tell it
  // that the entry changed since the request, so it can give up waiting for the key.
  tileCallback(this, job.key, present ? base_ + job.dataOffset : nullptr,
               present ? job.byteCount : 0);
  if (present) {
    sys::ScopedLock tileLock(tileMutex_);
    reading_[index] = 0;
  }
}

}  // namespace map
