// Opens a tile cache file made of outside bytes (padded or cut to the cache's size, so that the
// header and tables are read rather than reset), hands over its attribution and logos, and loads
// and stores every tile: nothing may read or write outside the mapping.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/map/tile_cache.h"

namespace {

constexpr uint32_t T = 8, B = 256, L = 3, LB = 128;

const std::string& cachePath() {
  static const std::string path = "/tmp/tile_cache_fuzz_" + std::to_string(getpid()) + ".cache";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(map::cache_file::fileSize(T, B, L, LB));
  std::memcpy(file.data(), data, size < file.size() ? size : file.size());
  FILE* out = std::fopen(cachePath().c_str(), "wb");
  if (!out) return 0;
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);

  std::u16string wide(cachePath().begin(), cachePath().end());
  std::atomic<uint32_t> sum{0};
  std::atomic<uint32_t> served{0};
  {
    map::TileCache cache(T, B, L, LB);
    cache.attributionCallback = [&](const uint8_t* block, const map::CachedLogo* logos,
                                    const uint8_t* start) {
      uint32_t total = block[0];
      for (uint32_t i = 0; i < L; ++i) {
        for (uint32_t k = 0; k < logos[i].byteCount; ++k) total += start[logos[i].dataOffset + k];
      }
      sum += total;
    };
    if (!cache.openCacheFile(wide.c_str())) return 0;
    cache.tileCallback = [&](map::TileCache*, uint64_t, const uint8_t* bytes, uint32_t count) {
      uint32_t total = 0;
      for (uint32_t k = 0; k < count; ++k) total += bytes[k];
      sum += total;
      ++served;
    };
    uint32_t requested = 0;
    const auto* tiles = reinterpret_cast<const map::CachedTile*>(
        file.data() + map::cache_file::LOGO_TABLE_OFFSET + 12 * L + L * LB);
    for (uint32_t i = 0; i < T; ++i) {
      map::CachedTile entry;
      std::memcpy(&entry, &tiles[i], sizeof entry);
      requested += cache.requestTile(entry.key, entry.lastUse + 1) ? 1 : 0;
    }
    cache.storeTile(0x1234, file.data(), B, 77);
    cache.findOrAllocLogo(0x10000, file.data(), LB);
    while (served.load() < requested) {
    }
  }
  std::remove(cachePath().c_str());
  return 0;
}
