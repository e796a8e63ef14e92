#pragma once

#include <memory>
#include <string>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"

namespace fakes {

// A map tile provider whose proxy never answers (a closed loopback port), for screens that make
// maps without showing tiles. Its cache lives in the folder given.
struct QuietTileProvider {
  explicit QuietTileProvider(const std::string& folder) : cachePath(folder.begin(), folder.end()) {
    cachePath += u"/tiles.cache";
    map::TileDataProviderDesc desc;
    desc.languageTag = "en-US";
    desc.cachePath = cachePath.c_str();
    desc.diskTileCount = 16;
    desc.diskTileBytes = 65536;
    desc.gpuSlotCount = 16;
    desc.device = device;
    desc.connectivity = nullptr;
    desc.timedQueue = timed;
    desc.proxyURL = "https://127.0.0.1:9";
    desc.clientId = "quiettiles000001";
    provider = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc);
  }
  ~QuietTileProvider() {
    provider.reset();
    sys::destroyTaskQueueTimed(timed);
    rhi::destroyDevice(device);
  }
  QuietTileProvider(const QuietTileProvider&) = delete;
  QuietTileProvider& operator=(const QuietTileProvider&) = delete;

  std::u16string cachePath;
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {});
  sys::TaskQueueTimed* timed = sys::createTaskQueueTimed(utils::defaultHeap());
  std::unique_ptr<map::TileDataProvider> provider;
};

}  // namespace fakes
