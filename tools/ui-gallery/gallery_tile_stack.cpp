/*
 * Sets up a local tile source with everything needed to draw from it, and then moves it forward by
 * hand: the queue, provider and renderer get their turn here only when a pump method is called.
 * The main task queue and the trusted certificate file are process-wide settings, so two stacks
 * running at once would overwrite each other's.
 */
#include "gallery_tile_stack.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fakes/fake_tile_proxy.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/map/tile_renderer.h"
#include "foundation/net/trusted_certificates.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "ui/mapview_rhi.h"

GalleryTileStack::GalleryTileStack() = default;

// Stopping comes first because the tile cache lies in the folder. An empty folder_ means none was
// made, so nothing is deleted.
GalleryTileStack::~GalleryTileStack() {
  stop();
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

bool GalleryTileStack::start(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards. folder_ is set
  // only on success, and a later failure in start() still leaves it for the destructor to remove.
  if (!mkdtemp(pattern.data())) return false;
  folder_ = pattern;
  proxy_ = std::make_unique<fakes::FakeTileProxy>();
  if (!proxy_->start() || !proxy_->certificate()->writePem(folder_ + "/proxy.pem")) return false;
  net::setTrustedCertificateFile((folder_ + "/proxy.pem").c_str());
  const std::string cache = folder_ + "/tiles.cache";
  // Widens char by char without decoding, which suits ASCII paths; the prefix must therefore be
  // ASCII.
  cachePath_.assign(cache.begin(), cache.end());
  proxyURL_ = proxy_->baseURL();
  queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, utils::defaultHeap());
  sys::setMainTaskQueue(queue_);
  timed_ = sys::createTaskQueueTimed(utils::defaultHeap());
  device_ = rhi::createDevice(utils::defaultHeap(), {});
  return true;
}

bool GalleryTileStack::openTiles(const char* clientId) {
  map::TileDataProviderDesc desc;
  desc.languageTag = "en-US";
  // This path and the proxy URL are members, so the pointers in desc remain valid after this call.
  desc.cachePath = cachePath_.c_str();
  desc.device = device_;
  desc.connectivity = nullptr;
  desc.timedQueue = timed_;
  desc.proxyURL = proxyURL_.c_str();
  desc.clientId = clientId;
  provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc);
  renderer_ = map::createTileRenderer(utils::defaultHeap(), {device_, provider_.get()});
  if (!renderer_) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  // Pumps while the status stays TPS_Reachable, for 1.5 s at most. Running out of time still
  // counts as success.
  while (provider_->getStatus() == map::TPS_Reachable && std::chrono::steady_clock::now() < end) {
    pumpOnce(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void GalleryTileStack::stop() {
  // Lets a scene stop early and the destructor call again without clearing the process-wide
  // settings twice. The null checks below cover a start() that failed partway.
  if (stopped_) return;
  if (renderer_) map::destroyTileRenderer(renderer_);
  renderer_ = nullptr;
  provider_.reset();
  if (device_) rhi::destroyDevice(device_);
  device_ = nullptr;
  if (timed_) sys::destroyTaskQueueTimed(timed_);
  timed_ = nullptr;
  sys::setMainTaskQueue(nullptr);
  if (queue_) sys::destroyTaskQueueManaged(queue_);
  queue_ = nullptr;
  net::setTrustedCertificateFile(nullptr);
  stopped_ = true;
}

// Needs the provider and renderer, so it belongs between a successful openTiles() and stop().
void GalleryTileStack::pumpOnce(UIMapView* map) {
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  provider_->update();
  if (map) map->updateTiles(false);
  map::TileRendererUpdate(renderer_);
}

// The time is checked before each pass, so 0 ms does nothing and a slow pass can overrun the
// limit.
void GalleryTileStack::pumpFor(int ms, UIMapView* map) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pumpOnce(map);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
