#pragma once

#include <memory>
#include <string>

class UIMapView;

namespace fakes {
class FakeTileProxy;
}
namespace map {
class TileDataProvider;
class TileRenderer;
}  // namespace map
namespace rhi {
struct Device;
}
namespace sys {
struct TaskQueueManaged;
struct TaskQueueTimed;
}  // namespace sys

// The offline tile stack of the map scenes: a scratch folder, the tile proxy of tests/fakes on
// loopback with its certificate trusted, the main and timed task queues, the rhi device, and the
// tile provider and renderer over them. start() builds up to the device; the scene adds what its
// pictures need (graphics context, IO manager) and then calls openTiles(). stop() takes it down in
// reverse order, all but the folder and the proxy, which go with the stack. Main thread.
class GalleryTileStack {
 public:
  GalleryTileStack();
  ~GalleryTileStack();
  GalleryTileStack(const GalleryTileStack&) = delete;
  GalleryTileStack& operator=(const GalleryTileStack&) = delete;

  // The folder is made from /tmp/<prefix>XXXXXX.
  bool start(const char* prefix);
  // The provider and renderer; waits up to 1.5 s for the provider's first answers.
  bool openTiles(const char* clientId);
  void stop();

  // One pass over the queue, the provider, the map's tiles (when a map is given) and the renderer.
  void pumpOnce(UIMapView* map);
  void pumpFor(int ms, UIMapView* map);

  const std::string& folder() const { return folder_; }
  sys::TaskQueueManaged* queue() const { return queue_; }
  sys::TaskQueueTimed* timedQueue() const { return timed_; }
  map::TileDataProvider* provider() const { return provider_.get(); }
  map::TileRenderer* renderer() const { return renderer_; }

 private:
  std::unique_ptr<fakes::FakeTileProxy> proxy_;
  std::string folder_;
  std::u16string cachePath_;
  std::string proxyURL_;
  sys::TaskQueueManaged* queue_ = nullptr;
  sys::TaskQueueTimed* timed_ = nullptr;
  rhi::Device* device_ = nullptr;
  std::unique_ptr<map::TileDataProvider> provider_;
  map::TileRenderer* renderer_ = nullptr;
  bool stopped_ = false;
};
