#pragma once

#include <cstdint>

namespace rhi {
struct Texture;
}

namespace map {

// The square world as it lies in a viewport, in view widths: x from 0 at the viewport's left
// edge to 1 at its right edge, y from 0 at its top to height / width at its bottom. The world
// spans [left, right] and starts at top; bottom is not used.
struct TileViewState {
  double left;
  double top;
  double right;
  double bottom;
};

// The map tiles of one map view, drawn by the tile renderer into the view's render texture.
class TileRendererView {
 public:
  virtual ~TileRendererView() = default;
  // Each side at least 64 pixels.
  virtual void resize(uint32_t width, uint32_t height) = 0;
  // Chooses the zoom level and the visible tiles, asks the provider for the missing ones
  // (downloads left out when cacheOnly) and returns the zoom level.
  virtual uint16_t update(const TileViewState& state, bool cacheOnly) = 0;
  // R8G8B8A8, shader resource and render target; null when it could not be made.
  virtual rhi::Texture* renderTexture() = 0;
  // Only enabled views are drawn; a disabled view keeps its last picture.
  virtual void setEnabled(bool enabled) = 0;
};

}  // namespace map
