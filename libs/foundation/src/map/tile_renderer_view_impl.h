#pragma once

#include <cstdint>

#include "foundation/map/tile_renderer_view.h"
#include "foundation/utils/inline_vector.h"

namespace rhi {
struct Device;
struct FrameBuffer;
}
namespace utils {
class IHeap;
}

namespace map {

class TileDataProvider;
struct TileSlot;

// One view's tiles: which cover the viewport at the chosen zoom level, the provider's slots they
// hold and, while a tile is missing, its parent's quarter.
class TileRendererViewImpl final : public TileRendererView {
 public:
  static constexpr uint32_t MIN_SIDE = 64;
  static constexpr uint32_t DIVISOR = 11;

  struct Entry {
    uint64_t key;
    TileSlot* slot;
    TileSlot* fallback;
    float fallbackRect[4];  // umin, vmin, umax, vmax
    float quad[4];          // xmin, ymin, xmax, ymax in viewport units
    int32_t passCount;
  };

  TileRendererViewImpl(utils::IHeap* heap, rhi::Device* device, TileDataProvider* provider);
  ~TileRendererViewImpl() override;

  void resize(uint32_t width, uint32_t height) override;
  uint16_t update(const TileViewState& state, bool cacheOnly) override;
  rhi::Texture* renderTexture() override { return texture_; }
  void setEnabled(bool enabled) override { enabled_ = enabled ? 1 : 0; }

  // The zoom level for a world W pixels wide with this minimum tile size on screen.
  static uint32_t chooseZoom(double worldPixels, float minTileSize);

  bool enabled() const { return enabled_ != 0; }
  rhi::FrameBuffer* frameBuffer() const { return frameBuffer_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const Entry* entries() const { return entries_.data(); }
  size_t entryCount() const { return entries_.size(); }
  // Gives every entry holding the slot's key that slot, with one more reference each.
  void tileArrived(TileSlot* slot);

 private:
  void releaseEntry(const Entry& entry);

  utils::IHeap* heap_;
  rhi::Device* device_;
  rhi::Texture* texture_ = nullptr;
  rhi::FrameBuffer* frameBuffer_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  TileViewState state_ = {};
  // The zoom level of the last update that placed tiles.
  uint16_t zoom_ = 1;
  TileDataProvider* provider_;
  uint8_t enabled_ = 1;
  float minTileSize_ = 128;
  uint32_t divisor_ = DIVISOR;
  utils::InlineVector<Entry, 196> entries_;
};

}  // namespace map
