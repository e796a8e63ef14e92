#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/io/file_functions.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/callback.h"

namespace sys {
class AutoResetEvent;
struct Thread;
}

namespace map {

// Layout of the memory-mapped cache file "tiledataprovider.cache" (little-endian, no padding).
namespace cache_file {
constexpr uint32_t VERSION = 7;
constexpr uint32_t HEADER_BYTES = 20;
constexpr uint32_t ATTRIBUTION_BYTES = 724;
constexpr uint32_t LOGO_TABLE_OFFSET = HEADER_BYTES + ATTRIBUTION_BYTES;  // 744
constexpr uint32_t LOGO_ENTRY_BYTES = 12;
constexpr uint32_t TILE_ENTRY_BYTES = 24;
constexpr uint32_t NO_AGE_LIMIT = 0xFFFFFFFFu;

constexpr uint64_t fileSize(uint32_t tiles, uint32_t tileBytes, uint32_t logos, uint32_t logoBytes) {
  return LOGO_TABLE_OFFSET + uint64_t(LOGO_ENTRY_BYTES) * logos + uint64_t(logos) * logoBytes +
         uint64_t(TILE_ENTRY_BYTES) * tiles + uint64_t(tiles) * tileBytes;
}
}  // namespace cache_file

#pragma pack(push, 1)
struct CachedLogo {
  uint32_t logoId;
  uint32_t byteCount;
  uint32_t dataOffset;
};

struct CachedTile {
  uint64_t key;
  uint32_t lastUse;
  uint32_t stored;
  uint32_t dataOffset;
  uint32_t byteCount;
};
#pragma pack(pop)

// Downloaded tiles kept as the proxy sent them in the fixed slots of one memory-mapped file, the
// least recently used slot replaced first, plus the provider's last attribution and logos. Loads
// are served by the "TileCache" thread, which hands the bytes to the tile callback. Owned by the
// tile data provider; requestTile on the main thread, stores on the HTTP threads.
class TileCache {
 public:
  static constexpr uint32_t JOB_COUNT = 1024;

  // (cache, tile key, bytes, byte count) on the "TileCache" thread. Null bytes and 0 bytes when
  // the tile left the cache after its load was queued.
  using TileCallback = utils::Callback<void(TileCache*, uint64_t, const uint8_t*, uint32_t)>;
  // (copy of the attribution block, logo table in the file, start of the file), on the thread
  // that opens the file.
  using AttributionCallback =
      utils::Callback<void(const uint8_t*, const CachedLogo*, const uint8_t*)>;

  TileCache(uint32_t tileCount, uint32_t tileBytes, uint32_t logoCount, uint32_t logoBytes);
  ~TileCache();
  TileCache(const TileCache&) = delete;
  TileCache& operator=(const TileCache&) = delete;

  // Maps the file, creating or resetting it when its size or header does not fit; false when the
  // cache stays disabled.
  bool openCacheFile(const char16_t* path);
  // Queues a load of a stored, unexpired tile; false when it is not cached or the ring is full.
  bool requestTile(uint64_t key, uint32_t now);
  // Stores the bytes into the key's entry or the least recently used one, with now as its times.
  void storeTile(uint64_t key, const void* bytes, uint32_t size, uint32_t now);
  // Stores a logo into its id's entry or the first empty one; false when it is too large or no
  // entry is left.
  bool findOrAllocLogo(uint32_t logoId, const void* bytes, uint32_t size);
  void storeAttribution(const void* block);
  void clearTiles();
  // Empties the key's entry, as bytes that turned out to be no tile.
  void discardTile(uint64_t key);
  void setMaxTileAge(uint32_t seconds);

  bool enabled() const { return base_ != nullptr; }
  uint64_t mappedSize() const { return mappedSize_; }
  uint32_t maxTileAge() const { return maxTileAge_.load(); }

  TileCallback tileCallback;
  AttributionCallback attributionCallback;

 private:
  struct Job {
    uint64_t key;
    uint32_t lastUse;
    uint32_t stored;
    uint32_t dataOffset;
    uint32_t byteCount;
    uint32_t kind;
  };

  static void threadEntry(void* cache);
  void run();
  void serve(const Job& job);
  uint32_t tileSlotOffset(uint32_t index) const { return uint32_t(tileDataStart_ + uint64_t(index) * tileBytes_); }
  uint32_t logoSlotOffset(uint32_t index) const { return uint32_t(logoDataStart_ + uint64_t(index) * logoBytes_); }
  void emptyTile(uint32_t index);
  void resetFile();
  void dropDamagedEntries();

  io::MappedFile mapping_;
  uint8_t* base_ = nullptr;  // set by openCacheFile on the owner's thread before any load
  uint64_t mappedSize_ = 0;
  uint64_t tileDataStart_ = 0;
  uint64_t logoDataStart_ = 0;
  uint32_t tileCount_;
  uint32_t tileBytes_;
  uint32_t logoCount_;
  uint32_t logoBytes_;
  std::atomic<uint32_t> maxTileAge_{cache_file::NO_AGE_LIMIT};
  CachedTile* tiles_ = nullptr;  // guarded by tileMutex_
  CachedLogo* logos_ = nullptr;  // guarded by logoMutex_
  // Per tile entry: 1 while the cache thread hands its bytes on. A store never writes into such
  // an entry, so no callback sees a torn tile. Guarded by tileMutex_.
  uint8_t* reading_ = nullptr;
  sys::Mutex tileMutex_{"TileCache tile alloc mutex"};
  sys::Mutex logoMutex_{"TileCache attribution logo alloc mutex"};
  std::atomic<uint32_t> running_{1};
  sys::Mutex jobMutex_{"TileCache job queue mutex"};
  Job* jobs_;                  // guarded by jobMutex_
  uint64_t jobRead_ = 0;       // guarded by jobMutex_
  uint64_t jobWrite_ = 0;      // guarded by jobMutex_
  sys::AutoResetEvent* wakeUp_;
  sys::Thread* thread_ = nullptr;
};

}  // namespace map
