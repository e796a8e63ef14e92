#include "foundation/map/tile_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <lodepng.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/map/tile_key.h"
#include "foundation/map/tile_png.h"

namespace {

using map::CachedLogo;
using map::CachedTile;
using map::TileCache;
namespace cache_file = map::cache_file;

// Small geometry: 4 tiles of 64 bytes, 2 logos of 32 bytes.
constexpr uint32_t T = 4, B = 64, L = 2, LB = 32;
constexpr uint64_t TILE_TABLE = cache_file::LOGO_TABLE_OFFSET + 12 * L + L * LB;

class TileCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tile_cache_XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/tiledataprovider.cache";
    wide_.assign(path_.begin(), path_.end());
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }

  std::vector<uint8_t> read(uint64_t offset, size_t size) const {
    std::vector<uint8_t> bytes(size);
    int fd = open(path_.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, bytes.data(), size, off_t(offset)), ssize_t(size));
    close(fd);
    return bytes;
  }
  void write(uint64_t offset, const void* bytes, size_t size) const {
    int fd = open(path_.c_str(), O_WRONLY);
    EXPECT_EQ(pwrite(fd, bytes, size, off_t(offset)), ssize_t(size));
    close(fd);
  }
  CachedTile tileEntry(uint32_t index) const {
    CachedTile entry;
    std::vector<uint8_t> bytes = read(TILE_TABLE + 24 * index, 24);
    std::memcpy(&entry, bytes.data(), 24);
    return entry;
  }
  uint64_t fileSize() const {
    struct stat info {};
    stat(path_.c_str(), &info);
    return uint64_t(info.st_size);
  }

  std::string directory_;
  std::string path_;
  std::u16string wide_;
};

// Collects what the cache thread hands on.
struct Loads {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> tiles;

  void attach(TileCache* cache) {
    cache->tileCallback = [this](TileCache*, uint64_t key, const uint8_t* bytes, uint32_t size) {
      std::lock_guard<std::mutex> lock(mutex);
      tiles.emplace_back(key, std::vector<uint8_t>(bytes, bytes + size));
      arrived.notify_all();
    };
  }
  void waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return tiles.size() >= count; }));
  }
};

std::vector<uint8_t> bytesOf(uint8_t value, size_t size) { return std::vector<uint8_t>(size, value); }

TEST_F(TileCacheTest, FreshFileHasTheDefaultGeometry) {
  TileCache cache(2048, 131072, 10, 65536);
  int attributions = 0;
  cache.attributionCallback = [&](const uint8_t*, const CachedLogo*, const uint8_t*) { ++attributions; };
  ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
  EXPECT_EQ(attributions, 0);
  EXPECT_EQ(fileSize(), 269140832u);
  EXPECT_EQ(cache.mappedSize(), 269140832u);
  std::vector<uint8_t> header = read(0, 20);
  EXPECT_EQ(std::memcmp(header.data(), "mcac", 4), 0);
  const uint32_t expected[] = {7, 2048, 131072, 0xFFFFFFFFu};
  for (int i = 0; i < 4; ++i) {
    uint32_t value;
    std::memcpy(&value, header.data() + 4 + 4 * i, 4);
    EXPECT_EQ(value, expected[i]) << "header word " << i + 1;
  }
  for (uint32_t k : {0u, 9u}) {
    CachedLogo logo;
    std::memcpy(&logo, read(744 + 12 * k, 12).data(), 12);
    EXPECT_EQ(logo.dataOffset, 864 + k * 65536) << "logo " << k;
  }
  for (uint32_t k : {0u, 1u, 2047u}) {
    CachedTile tile;
    std::memcpy(&tile, read(656224 + 24 * k, 24).data(), 24);
    EXPECT_EQ(tile.dataOffset, 705376 + k * 131072) << "tile " << k;
    EXPECT_EQ(tile.byteCount, 0u);
  }
}

TEST_F(TileCacheTest, TilesSurviveARestartAndDamagedFilesAreRebuilt) {
  const uint64_t key = map::TileKey(3, 5, 6).value();
  {
    TileCache cache(T, B, L, LB);
    ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
    cache.storeTile(key, bytesOf(0xAB, 40).data(), 40, 1000);
    cache.storeTile(key + 1, bytesOf(0xCD, 10).data(), 10, 1000);
  }
  {
    TileCache cache(T, B, L, LB);
    Loads loads;
    ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
    loads.attach(&cache);
    ASSERT_TRUE(cache.requestTile(key, 1001));
    loads.waitFor(1);
    EXPECT_EQ(loads.tiles[0].first, key);
    EXPECT_EQ(loads.tiles[0].second, bytesOf(0xAB, 40));
  }
  // An entry pointing outside its own slot is dropped; the others stay.
  CachedTile damaged = tileEntry(0);
  damaged.dataOffset += 8;
  write(TILE_TABLE, &damaged, sizeof damaged);
  {
    TileCache cache(T, B, L, LB);
    ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
    EXPECT_FALSE(cache.requestTile(key, 1001));
    EXPECT_TRUE(cache.requestTile(key + 1, 1001));
  }
  EXPECT_EQ(tileEntry(0).dataOffset, TILE_TABLE + 24 * T);  // back at its own slot

  const struct {
    const char* what;
    uint64_t offset;
    uint32_t value;
  } damages[] = {{"magic", 0, 0x6361636E}, {"version", 4, 6}, {"tile count", 8, T + 1},
                 {"tile bytes", 12, B * 2}};
  for (const auto& d : damages) {
    {
      TileCache cache(T, B, L, LB);
      ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
      cache.storeTile(key, bytesOf(1, 4).data(), 4, 5);
    }
    write(d.offset, &d.value, 4);
    TileCache cache(T, B, L, LB);
    ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
    EXPECT_FALSE(cache.requestTile(key, 6)) << d.what;
    EXPECT_EQ(std::memcmp(read(0, 4).data(), "mcac", 4), 0) << d.what;
  }
  // Another length (here more logos) is rebuilt at the new size.
  TileCache bigger(T, B, L + 1, LB);
  ASSERT_TRUE(bigger.openCacheFile(wide_.c_str()));
  EXPECT_EQ(fileSize(), cache_file::fileSize(T, B, L + 1, LB));
  EXPECT_FALSE(bigger.requestTile(key, 6));
}

TEST_F(TileCacheTest, ExpiryByMaximumAge) {
  const struct {
    uint32_t maxAge;
    uint32_t stored;
    uint32_t now;
    bool served;
  } cases[] = {
      {100, 1000, 1100, false}, {100, 1000, 1099, true},  {cache_file::NO_AGE_LIMIT, 1, 0xFFFFFFF0, true},
      {100, 0, 5000, true},     {100, 0xFFFFFFF0, 0x60, false},  // 112 seconds across the 32-bit wrap
  };
  for (const auto& c : cases) {
    TileCache cache(T, B, L, LB);
    ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
    cache.setMaxTileAge(c.maxAge);
    cache.storeTile(7, bytesOf(3, 8).data(), 8, c.stored);
    EXPECT_EQ(cache.requestTile(7, c.now), c.served) << c.maxAge << " " << c.stored << " " << c.now;
    EXPECT_EQ(cache.requestTile(7, c.now), c.served);  // an expired entry is gone
    cache.clearTiles();
  }
  uint32_t age;
  std::memcpy(&age, read(16, 4).data(), 4);
  EXPECT_EQ(age, 100u);
}

TEST_F(TileCacheTest, ReplacesTheLeastRecentlyUsedEntry) {
  TileCache cache(T, B, L, LB);
  ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
  const uint32_t uses[T] = {50, 20, 20, 30};
  for (uint32_t i = 0; i < T; ++i) cache.storeTile(100 + i, bytesOf(uint8_t(i), 4).data(), 4, uses[i]);
  for (uint32_t i = 0; i < T; ++i) EXPECT_EQ(tileEntry(i).key, 100 + i);
  cache.storeTile(200, bytesOf(9, 4).data(), 4, 60);  // oldest use 20, earliest of the two: entry 1
  EXPECT_EQ(tileEntry(1).key, 200u);
  cache.storeTile(201, bytesOf(9, 4).data(), 4, 61);
  EXPECT_EQ(tileEntry(2).key, 201u);
  cache.storeTile(201, bytesOf(8, 6).data(), 6, 62);  // same key: same entry, whatever its use
  EXPECT_EQ(tileEntry(2).byteCount, 6u);
  EXPECT_EQ(tileEntry(2).lastUse, 62u);
  EXPECT_EQ(tileEntry(3).key, 103u);

  cache.storeTile(300, bytesOf(1, B + 1).data(), B + 1, 70);  // too large
  cache.storeTile(301, bytesOf(1, B).data(), B, 70);
  EXPECT_EQ(tileEntry(3).key, 301u);
  EXPECT_EQ(tileEntry(3).byteCount, B);
  for (uint32_t i = 0; i < T; ++i) EXPECT_NE(tileEntry(i).key, 300u);
}

TEST_F(TileCacheTest, FullJobRingRefusesButCountsTheUse) {
  TileCache cache(T, B, L, LB);
  ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
  std::mutex gate;
  std::atomic<int> served{0};
  gate.lock();
  cache.tileCallback = [&](TileCache*, uint64_t, const uint8_t*, uint32_t) {
    if (served++ == 0) {
      gate.lock();  // holds the thread until the ring is full
      gate.unlock();
    }
  };
  cache.storeTile(5, bytesOf(1, 4).data(), 4, 10);
  ASSERT_TRUE(cache.requestTile(5, 11));
  while (served.load() == 0) std::this_thread::yield();
  for (uint32_t i = 0; i < TileCache::JOB_COUNT; ++i) ASSERT_TRUE(cache.requestTile(5, 12));
  EXPECT_FALSE(cache.requestTile(5, 13));
  EXPECT_EQ(tileEntry(0).lastUse, 13u);
  gate.unlock();
}

// Bytes that turn out to be no tile are discarded from inside the load that handed them on (the
// entry is being read then) and from outside it; other entries stay.
TEST_F(TileCacheTest, DiscardedTilesAreNotServedAgain) {
  TileCache cache(T, B, L, LB);
  ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
  std::atomic<int> served{0};
  cache.tileCallback = [&](TileCache* self, uint64_t key, const uint8_t* bytes, uint32_t) {
    if (bytes && key == 5) self->discardTile(key);
    ++served;
  };
  cache.storeTile(5, bytesOf(1, 4).data(), 4, 10);
  cache.storeTile(6, bytesOf(2, 4).data(), 4, 10);
  cache.storeTile(7, bytesOf(3, 4).data(), 4, 10);
  ASSERT_TRUE(cache.requestTile(5, 11));
  while (served.load() == 0) std::this_thread::yield();
  EXPECT_FALSE(cache.requestTile(5, 12)) << "discarded while being read";
  cache.discardTile(6);
  EXPECT_FALSE(cache.requestTile(6, 12));
  EXPECT_TRUE(cache.requestTile(7, 12));
  cache.storeTile(8, bytesOf(4, 4).data(), 4, 13);
  cache.storeTile(9, bytesOf(4, 4).data(), 4, 13);
  EXPECT_TRUE(cache.requestTile(8, 14)) << "the emptied entries take new tiles";
  EXPECT_TRUE(cache.requestTile(9, 14));
}

// The mapped file is written through memory: a file whose blocks the disk cannot give would end
// the program on a bus error at the first store. On a disk without the room the cache stays off.
// The disk is a 1 MiB tmpfs in a mount namespace of a child process.
TEST(TileCacheDisk, AFullDiskLeavesTheCacheOffInsteadOfCrashing) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    char pattern[] = "/tmp/tile_cache_disk_XXXXXX";
    if (!mkdtemp(pattern)) _exit(77);
    if (mount("tmpfs", pattern, "tmpfs", 0, "size=1m") != 0) _exit(77);
    const std::string path = std::string(pattern) + "/tiledataprovider.cache";
    const std::u16string wide(path.begin(), path.end());
    int code = 0;
    {
      // 4 MiB of tiles on a 1 MiB disk.
      TileCache cache(64, 65536, 2, 32);
      if (cache.openCacheFile(wide.c_str())) code += 10;
      const std::vector<uint8_t> tile(65536, 7);
      for (uint64_t key = 1; key <= 64; ++key) cache.storeTile(key, tile.data(), uint32_t(tile.size()), 10);
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && info.st_blocks * 512 > 1024 * 64) code += 20;
    umount(pattern);
    rmdir(pattern);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a store crashed (the sanitizer's bus error), +10: the cache opened, "
                                        "+20: the file kept the blocks it got";
}

TEST_F(TileCacheTest, LogosAndAttributionComeBackOnOpening) {
  uint8_t block[cache_file::ATTRIBUTION_BYTES];
  for (size_t i = 0; i < sizeof block; ++i) block[i] = uint8_t(i * 7);
  {
    TileCache cache(T, B, L, LB);
    ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
    EXPECT_TRUE(cache.findOrAllocLogo(0x200000, bytesOf(1, 10).data(), 10));
    EXPECT_TRUE(cache.findOrAllocLogo(0x200001, bytesOf(2, LB).data(), LB));
    EXPECT_TRUE(cache.findOrAllocLogo(0x200000, bytesOf(3, 12).data(), 12));  // overwrites
    EXPECT_FALSE(cache.findOrAllocLogo(0x300000, bytesOf(4, 4).data(), 4));   // table full
    EXPECT_FALSE(cache.findOrAllocLogo(0x200001, bytesOf(5, LB + 1).data(), LB + 1));
    cache.storeAttribution(block);
  }
  TileCache cache(T, B, L, LB);
  std::vector<uint8_t> received;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> logos;
  cache.attributionCallback = [&](const uint8_t* copy, const CachedLogo* table, const uint8_t* file) {
    received.assign(copy, copy + cache_file::ATTRIBUTION_BYTES);
    for (uint32_t i = 0; i < L; ++i) {
      logos.emplace_back(table[i].logoId, std::vector<uint8_t>(file + table[i].dataOffset,
                                                               file + table[i].dataOffset + table[i].byteCount));
    }
  };
  ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
  EXPECT_EQ(received, std::vector<uint8_t>(block, block + sizeof block));
  ASSERT_EQ(logos.size(), 2u);
  EXPECT_EQ(logos[0].first, 0x200000u);
  EXPECT_EQ(logos[0].second, bytesOf(3, 12));
  EXPECT_EQ(logos[1].second, bytesOf(2, LB));
}

TEST_F(TileCacheTest, WithoutAFileEverythingIsRefused) {
  TileCache cache(T, B, L, LB);
  std::u16string missing = u"/nonexistent-folder/tiledataprovider.cache";
  EXPECT_FALSE(cache.openCacheFile(missing.c_str()));
  EXPECT_FALSE(cache.enabled());
  cache.storeTile(1, "abcd", 4, 1);
  EXPECT_FALSE(cache.requestTile(1, 1));
  EXPECT_FALSE(cache.findOrAllocLogo(1, "ab", 2));
}

// Stores race loads of the same key: every handed-on tile is one whole store, never a mix.
TEST_F(TileCacheTest, LoadsNeverSeeATornTile) {
  TileCache cache(T, B, L, LB);
  ASSERT_TRUE(cache.openCacheFile(wide_.c_str()));
  std::atomic<int> torn{0};
  std::atomic<int> served{0};
  cache.tileCallback = [&](TileCache*, uint64_t, const uint8_t* bytes, uint32_t size) {
    for (uint32_t i = 1; i < size; ++i) {
      if (bytes[i] != bytes[0]) ++torn;
    }
    ++served;
  };
  cache.storeTile(9, bytesOf(0, B).data(), B, 1);
  std::thread storer([&] {
    for (int round = 1; round < 3000; ++round) {
      std::vector<uint8_t> bytes = bytesOf(uint8_t(round), B);
      cache.storeTile(9, bytes.data(), B, 2);
    }
  });
  int requested = 0;
  for (int i = 0; i < 3000; ++i) requested += cache.requestTile(9, 2) ? 1 : 0;
  storer.join();
  while (served.load() < requested) std::this_thread::yield();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(requested, 0);
}

std::vector<uint8_t> encodePng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 13);
  unsigned char* png = nullptr;
  size_t size = 0;
  EXPECT_EQ(lodepng_encode32(&png, &size, rgba.data(), width, height), 0u);
  std::vector<uint8_t> result(png, png + size);
  free(png);
  return result;
}

TEST(TilePng, SignatureAndDecoding) {
  const uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(map::isPngData(signature, 8));
  EXPECT_FALSE(map::isPngData(signature, 7));
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I'};
  EXPECT_FALSE(map::isPngData(jpeg, sizeof jpeg));

  std::vector<uint8_t> png = encodePng(16, 16);
  std::vector<uint8_t> buffer(16 * 16 * 4);
  map::PngTile tile;
  map::decodePngTile(&tile, png.data(), uint32_t(png.size()), 16, buffer.data(), uint32_t(buffer.size()));
  ASSERT_NE(tile.pixels, nullptr);
  EXPECT_EQ(tile.width, 16u);
  EXPECT_EQ(tile.height, 16u);
  EXPECT_EQ(tile.rowPitch, 64u);
  EXPECT_EQ(tile.pixels[5], uint8_t(5 * 13));

  map::decodePngTile(&tile, png.data(), uint32_t(png.size()), 16, buffer.data(), uint32_t(buffer.size() - 1));
  EXPECT_EQ(tile.pixels, nullptr);  // does not fit
  map::decodePngTile(&tile, png.data(), 40, 16, buffer.data(), uint32_t(buffer.size()));
  EXPECT_EQ(tile.pixels, nullptr);  // cut short
}

// The header decides: a picture of any other size is refused before its pixels are decoded, so
// a header that claims a huge picture costs nothing.
TEST(TilePng, OnlyTheTileSizeIsDecoded) {
  std::vector<uint8_t> huge = encodePng(1, 1);
  // IHDR's width and height (offsets 16 and 20, big-endian), with the chunk's CRC made right.
  const uint8_t side[4] = {0x00, 0x00, 0xEA, 0x60};  // 60000
  std::memcpy(&huge[16], side, 4);
  std::memcpy(&huge[20], side, 4);
  const uint32_t crc = lodepng_crc32(&huge[12], 17);
  const uint8_t crcBytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  std::memcpy(&huge[29], crcBytes, 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    bool decoded;
  } cases[] = {
      {"the tile's size", encodePng(16, 16), true},
      {"wider", encodePng(17, 16), false},
      {"lower", encodePng(16, 15), false},
      {"smaller", encodePng(8, 8), false},
      {"a header of 60000 x 60000", huge, false},
  };
  // Room for the largest picture but the huge one: only the header can refuse them.
  std::vector<uint8_t> buffer(17 * 16 * 4);
  for (const Case& c : cases) {
    map::PngTile tile;
    map::decodePngTile(&tile, c.png.data(), uint32_t(c.png.size()), 16, buffer.data(), uint32_t(buffer.size()));
    EXPECT_EQ(tile.pixels != nullptr, c.decoded) << c.name;
  }
}

TEST(TileKey, PacksItsParts) {
  map::TileKey key(19, (1u << 19) - 1, 12345);
  EXPECT_EQ(key.zoomLevel(), 19u);
  EXPECT_EQ(key.tileX(), (1u << 19) - 1);
  EXPECT_EQ(key.tileY(), 12345u);
  EXPECT_EQ(key.value(), (uint64_t(19) << 58) | (uint64_t((1u << 19) - 1) << 29) | 12345u);
  EXPECT_TRUE(map::TileKey().empty());
  EXPECT_DEATH(map::TileKey(64, 0, 0), "zoom == zoomLevel\\(\\)");
  EXPECT_DEATH(map::TileKey(1, 1u << 29, 0), "x == tileX\\(\\)");
  EXPECT_DEATH(map::TileKey(1, 0, 1u << 29), "y == tileY\\(\\)");
}

}  // namespace
