#pragma once

#include <cstdint>
#include <string>

namespace map {
class TileDataProvider;
}

namespace uitest {

// A map tile provider whose proxy is a closed loopback port, so it never gets an answer, with the
// main and timed queues and the device it needs; kept for the life of the process (benchmarks and
// fuzz targets make one and never tear it down).
struct OfflineTileProvider {
  explicit OfflineTileProvider(const char* clientId);

  std::u16string cachePath;
  map::TileDataProvider* provider = nullptr;
};

}  // namespace uitest
