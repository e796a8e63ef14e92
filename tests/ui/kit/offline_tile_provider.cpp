/*
 * Builds a tile provider over a new temporary cache folder, along with the queues and device it is
 * given; the process aborts if the folder can't be made.
 */
#include "kit/offline_tile_provider.h"

#include <stdlib.h>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"

namespace uitest {

OfflineTileProvider::OfflineTileProvider(const char* clientId) {
  // Must be a writable array, since mkdtemp puts the final name into it.
  char pattern[] = "/tmp/offline_tiles_XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (!folder) abort();
  const std::string path = std::string(folder) + "/tiles.cache";
  // Widens byte by byte, which is correct only because this path is plain ASCII.
  cachePath.assign(path.begin(), path.end());
  sys::TaskQueueManaged* queue =
      sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, utils::defaultHeap());
  sys::setMainTaskQueue(queue);
  map::TileDataProviderDesc desc;
  desc.languageTag = "en-US";
  desc.cachePath = cachePath.c_str();
  desc.diskTileCount = 16;
  desc.diskTileBytes = 65536;
  desc.gpuSlotCount = 16;
  desc.device = rhi::createDevice(utils::defaultHeap(), {});
  desc.connectivity = nullptr;
  desc.timedQueue = sys::createTaskQueueTimed(utils::defaultHeap());
  desc.proxyURL = "https://127.0.0.1:9";
  desc.clientId = clientId;
  provider = new map::TileDataProvider(utils::defaultHeap(), desc);
}

}  // namespace uitest
